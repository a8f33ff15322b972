/*
 * Returns the test's client once overrideService has set one, and otherwise the shared desktop
 * service instance.
 */
#include "services/vpn_service_factory.h"

#include "services/desktop_vpn_service.h"

namespace {
VpnService *g_override = nullptr;
}

VpnService *VpnServiceFactory::createService()
{
    return g_override ? g_override : &DesktopVpnService::instance();
}

void VpnServiceFactory::overrideService(VpnService *service)
{
    g_override = service;
}

#pragma once

#include "services/vpn_service.h"

class VpnServiceFactory
{
public:
    VpnServiceFactory() = delete;

    // The one service client shared by the whole run.
    static VpnService *createService();

    // Lets a test hand out its own client; nullptr restores the shared one.
    static void overrideService(VpnService *service);
};

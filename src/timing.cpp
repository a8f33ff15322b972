/*
 * Holds the process-wide time scale that timing::scaled multiplies each duration by.
 */
#include "timing.h"

namespace {
double g_scale = 1.0;
}

void timing::setScale(double scale) { g_scale = scale; }
double timing::scale() { return g_scale; }

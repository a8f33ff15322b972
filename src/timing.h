#pragma once

#include <chrono>

// Every wait, period and time limit of the client goes through here, so tests
// can run the same code with shorter times.
namespace timing {

using std::chrono::milliseconds;

// 1.0 in the client; tests lower it.
void setScale(double scale);
double scale();

inline milliseconds scaled(milliseconds duration)
{
    return milliseconds(static_cast<long long>(duration.count() * scale()));
}

} // namespace timing

#pragma once
// How an I/O thread runs its context.
#include <boost/asio/io_context.hpp>
#include <chrono>

namespace http::detail {

// How long an I/O thread that has run out of events keeps looking for more before it
// sleeps in the kernel.
inline constexpr std::chrono::microseconds kPollBeforeSleep{100};

// Runs `io` until it is stopped or out of work, as io_context::run does, except that once
// no handler is ready it polls for up to `spin`, offering the CPU to any other runnable
// thread on each turn, and only then blocks. Under load the next request nearly always
// arrives within that time; a thread that slept must first be woken (an interrupt to an
// idle CPU, on a virtual machine a trip through the hypervisor), which costs the request
// more than serving it. An idle server sleeps: the spin follows only events.
void RunIOLoop(boost::asio::io_context& io, std::chrono::microseconds spin = kPollBeforeSleep);

}  // namespace http::detail

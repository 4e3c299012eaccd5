#pragma once
// How an I/O thread runs its context.
#include <boost/asio/io_context.hpp>
#include <chrono>

namespace http::detail {

// Runs `io` until it is stopped or out of work, as io_context::run does, except that once
// no handler is ready it polls for up to `spin`, offering the CPU to any other runnable
// thread on each turn, and only then blocks. Under load the next request nearly always
// arrives within that time; a thread that slept must first be woken (an interrupt to an
// idle CPU, on a virtual machine a trip through the hypervisor), which costs the request
// more than serving it. An idle server sleeps: the spin follows only events. A zero `spin`
// sleeps as soon as nothing is ready.
void RunIOLoop(boost::asio::io_context& io, std::chrono::microseconds spin);

}  // namespace http::detail

#pragma once

#include <string>

// Every test of the program that includes this runs in a network namespace of its process's own,
// with only loopback, so that a controller can listen where a person's simulator does:
// 127.0.0.1, port 11880. Why the namespace could not be made, or empty.
namespace qnf::cli::test {

const std::string& WhyNoPrivateLoopback();

}  // namespace qnf::cli::test

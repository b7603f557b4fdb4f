#pragma once

#include <filesystem>
#include <string>

// One wifiupdate-cli updating 1, 4 and 16 simulated controllers side by side (127.0.0.2 on), each
// a controller-sim of its own: the wall time of N against that of one, and the peak memory of the
// tool's process.
namespace qnf::bench {

// Prints the figures; 0 when every run completed with every flash matched and every goal held,
// 1 when a run failed, 2 when a goal was missed (never with `quick`, which judges completion
// alone).
int RunManyControllersBench(const std::string& simulatorProgram, const std::string& cliProgram,
                            const std::filesystem::path& work, bool quick);

}  // namespace qnf::bench

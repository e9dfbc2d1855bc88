// libFuzzer target: the whole program in-process, on arbitrary argument
// vectors, checked against its output contract.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = fuzz_contract::decode_arguments(data, size);
  const quadrantial::run_outcome outcome = fuzz_contract::run(arguments);
  const std::string problem = fuzz_contract::contract_problem(arguments, outcome);
  if (!problem.empty()) {
    std::fprintf(stderr, "contract broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

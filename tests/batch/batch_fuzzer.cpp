// libFuzzer target: the record-processing core in-process on arbitrary
// bytes, checked against its output contract.
#include <cstdio>
#include <cstdlib>

#include "batch_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const batch_contract::fuzz_case c = batch_contract::decode(data, size);
  const std::string problem = batch_contract::contract_problem(c);
  if (!problem.empty()) {
    std::fprintf(stderr, "contract broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

// libFuzzer target: the stream runner in-process on arbitrary bytes read in
// arbitrary pieces at several numbers of threads, checked against its
// contract.
#include <cstdio>
#include <cstdlib>

#include "stream_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      stream_contract::contract_problem(stream_contract::decode(data, size));
  if (!problem.empty()) {
    std::fprintf(stderr, "contract broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

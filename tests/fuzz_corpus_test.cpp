// Every input in the fuzzer's corpus, its seeds and any finding added there,
// replayed in the ordinary tests against the same contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_contract.hpp"

namespace {

// Replays each file of the corpus directory as raw bytes through the decoder, the runner and the
// contract check of fuzz_contract, then tries the number check by itself on chosen spellings.
TEST(FuzzCorpus, EveryInputKeepsTheContract) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUADRANTIAL_FUZZ_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    const std::vector<std::string> arguments = fuzz_contract::decode_arguments(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const quadrantial::run_outcome outcome = fuzz_contract::run(arguments);
    EXPECT_EQ(fuzz_contract::contract_problem(arguments, outcome), "") << entry.path();
    ++replayed;
  }
  // With an empty directory the loop would check nothing and still pass, so at least one input has
  // to be seen.
  EXPECT_GT(replayed, 0U);
}

TEST(FuzzContract, RecognisesBrokenNumbers) {
  for (const char* bad : {"1.5", "0.10", "1.23457e-05", "1e-4", "0.1234567", "1\n", "", "nan",
                          "-0.5", "12.3e-010", "01"}) {
    EXPECT_NE(fuzz_contract::number_problem(bad), "") << '"' << bad << '"';
  }
  // Exponents have three digits here: 9.99999e-005 passes, while 1.23457e-05 and 1e-4 above do
  // not.
  for (const char* good : {"1", "0", "0.0167578", "2.20876e-059", "0.0001", "9.99999e-005",
                           "4.94066e-324", "1e-300"}) {
    EXPECT_EQ(fuzz_contract::number_problem(good), "") << '"' << good << '"';
  }
}

}  // namespace

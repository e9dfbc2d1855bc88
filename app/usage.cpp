/*
 * Holds the command-line help as one compile-time string and hands it out as a view, so showing it
 * needs no allocation or formatting.
 */
#include "usage.hpp"

namespace quadrantial {

// The view points into a string literal, which lives as long as the program, so a caller may keep
// it and must not free it.
std::string_view usage_screen() {
  // Adjacent literals join with nothing between them, so each piece carries its own trailing space
  // or newline. The sample counts read row by row: 4 and 50 live, 5 and 10 dead, giving row totals
  // 54 and 15, column totals 9 and 60.
  static constexpr std::string_view screen =
      " =========================================\n"
      "   Calculate fisher's exact test\n"
      " =========================================\n\n"
      "Fisher's exact test is a statistical significance test used in the analysis of contingency "
      "tables when samples are small. It asks whether two groups differ in how often an outcome "
      "occurs, weighing every table that shares the observed row and column totals. Its "
      "significance is computed exactly, from the hypergeometric distribution of those tables, "
      "rather than by an approximation such as the chi-squared test, which becomes exact only as "
      "the sample grows without bound. The test is named after Ronald Fisher, who devised it in "
      "the 1930s when his colleague Muriel Bristol said she could taste whether the milk or the "
      "tea went in first.\n"
      " f(a, b, c, d)\n"
      " a : the number of live objects in group A\n"
      " b : the number of live objects in group B\n"
      " c : the number of dead objects in group A\n"
      " d : the number of dead objects in group B\n\n"
      "\tA\tB\tTotal\n"
      "live\ta\tb\ta+b\n"
      "dead\tc\td\tc+d\n"
      "Total\ta+c\tb+d\ta+b+c+d\n\n"
      " Usage 1. quadrantial.exe 4 50 5 10          ==> point probability ( t = a )\n"
      " Usage 2. quadrantial.exe 4 50 5 10 1        ==> P-value ( t <= a )\n"
      " Usage 3. quadrantial.exe 4 50 5 10 2        ==> P-value ( t >= a )\n"
      " Usage 4. quadrantial.exe 4 50 5 10 3        ==> two-tail P-value ( general )\n";
  return screen;
}

}  // namespace quadrantial

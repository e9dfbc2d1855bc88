// The labelled report of one table: every P-value and statistic of the
// accurate interface, as text for a reader or as JSON for a script.
#pragma once

#include <optional>
#include <string>

#include "evaluation.hpp"
#include "report_options.hpp"

namespace quadrantial::report {

// Everything the report shows; nullopt when the engine refuses the request
// (it does not for a table of valid counts and a level in (0, 1)).
std::optional<request::table_values> compute_report(const report_options& options);

std::string text_report(const report_options& options, const request::table_values& values);
std::string json_report(const report_options& options, const request::table_values& values);

}  // namespace quadrantial::report

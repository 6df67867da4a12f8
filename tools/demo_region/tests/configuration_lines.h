// Configuration text as the toolkit's reader splits it, for the own-data
// test, apart from the test because the toolkit's internal header and
// quenda's header cannot meet in one file.
#ifndef ORVEN_CONFIGURATION_LINES_H
#define ORVEN_CONFIGURATION_LINES_H

#include <map>
#include <string>

// The keys and values of configuration lines (a later line of a key wins).
std::map<std::string, std::string> configuration_keys(const std::string &text);

// A configuration edited as a user edits it: each key of `lines` takes its
// value there in place, and a key the configuration lacks is added.
std::string edited_configuration(const std::string &configuration, const std::string &lines);

#endif

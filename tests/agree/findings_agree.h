// A check that sekto-verdict's text and its JSON state the same findings,
// shared by the unit tests and by the black-box tests of real sweeps.
#ifndef SEKTO_FINDINGS_AGREE_H
#define SEKTO_FINDINGS_AGREE_H

#include <string>

// The first finding that the JSON states and the text does not state with the
// same value (a number, a command, a name, a judgement), or that the text
// states beyond the JSON's rows, partitions or disturbed rows; empty when they agree.
std::string findings_disagree(const std::string &text, const std::string &json);

#endif

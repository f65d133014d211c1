// The findings rendered: as text for people, as JSON for scripts, and as an
// SVG chart of relative speeds. Each states what the findings hold, no more.
#ifndef SEKTO_VERDICT_RENDER_H
#define SEKTO_VERDICT_RENDER_H

#include <cstddef>
#include <string>

#include "findings.h"

// The verdict in paragraphs, with the OS's view and the advice, then the tables.
std::string verdict_text(const findings &f);

// Breaks each line of text longer than width at blanks, leaving lines of tables (those
// whose columns two blanks or more set apart) whole.
std::string wrap_text(const std::string &text, size_t width);

// The verdict as a JSON document.
std::string verdict_json(const findings &f);

// The verdict as an SVG chart of relative speeds.
std::string verdict_svg(const findings &f);

#endif

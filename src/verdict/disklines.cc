// A line per disk under way on the terminal of -a: each disk's judging runs
// on a terminal of its own, where run mode announces its passes and sekto
// draws its rows and bar; the last pass announced and the row under way make
// the disk's line, and its messages stay above the lines.
#include "disklines.h"

#include <string>
#include <vector>

#include "table.h"

namespace {

// The row under way, from what sekto has drawn of it, its count, size, offset and step, then its bar:
// "size 4096 at offset 512 [---O---]"; "" before sekto has drawn its columns.
std::string row_under_way(const std::string &partial)
{
	std::string shown = render_terminal(partial);
	size_t open = shown.find('['), close = shown.find(']', open == std::string::npos ? 0 : open);
	std::vector<std::string> words;
	std::string word;

	for (char c : shown.substr(0, open) + " ") {
		if (c != ' ') {
			word += c;
		} else if (!word.empty()) {
			words.push_back(word);
			word.clear();
		}
	}
	if (words.size() != 4)
		return "";
	for (const std::string &w : words)
		if (w.find_first_not_of("0123456789") != std::string::npos)
			return "";
	std::string row = "size " + words[1] + " at offset " + words[2];
	return close == std::string::npos ? row : row + " " + shown.substr(open, close - open + 1);
}

}  // namespace

std::vector<std::string> take_lines(std::string &partial, const char *buf, size_t n)
{
	std::vector<std::string> lines;

	for (size_t i = 0; i < n; i++) {
		if (buf[i] != '\n') {
			partial += buf[i];
			continue;
		}
		lines.push_back(partial);
		partial.clear();
	}
	return lines;
}

bool is_message(const std::string &line)
{
	return line.compare(0, 7, "sekto: ") == 0 || line.compare(0, 15, "sekto-verdict: ") == 0;
}

std::vector<std::string> take_screen(disk_screen &s, const char *buf, size_t n)
{
	std::vector<std::string> messages;

	for (const std::string &line : take_lines(s.partial, buf, n)) {
		std::string shown = render_backspaces(line);
		if (shown.compare(0, 5, "pass ") == 0)
			s.pass = shown;
		else if (is_message(shown))
			messages.push_back(shown);
	}
	return messages;
}

std::string progress_line(const std::string &heading, const disk_screen &s, size_t width)
{
	std::string line = heading, row = row_under_way(s.partial);

	line += s.pass.empty() ? ": before the passes" : ": " + s.pass;
	if (!row.empty())
		line += ": " + row;
	return cut_to_width(line, width);
}

std::string cut_to_width(const std::string &line, size_t width)
{
	size_t columns = 0;

	if (width == 0)
		return line;
	for (size_t i = 0; i < line.size(); i++) {
		// a byte that continues a UTF-8 character takes no column of its own
		if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
			continue;
		if (++columns == width)
			return line.substr(0, i);
	}
	return line;
}

std::vector<std::string> fitting_lines(const std::vector<std::string> &lines, size_t rows)
{
	// a row is left for the cursor below the lines, and one for a line above them
	if (rows < 3 || lines.size() + 2 <= rows)
		return lines;
	std::vector<std::string> shown(lines.begin(), lines.begin() + static_cast<long>(rows - 3));
	size_t more = lines.size() - shown.size();
	shown.push_back("and " + std::to_string(more) + " more disks under way");
	return shown;
}

std::string redraw(size_t shown, const std::vector<std::string> &lines)
{
	std::string out = "\r";

	if (shown > 0)
		out += "\033[" + std::to_string(shown) + "A";
	// from the first line shown to the end of the screen
	out += "\033[J";
	for (const std::string &l : lines)
		out += l + "\n";
	return out;
}

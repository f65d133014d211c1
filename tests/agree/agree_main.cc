// agree TEXT JSON: exits 0 when sekto-verdict's text of one verdict states the
// findings of its JSON with their values, else names the first that differs and exits 1.
#include <fstream>
#include <iostream>
#include <sstream>

#include "findings_agree.h"

static std::string slurp(const char *path)
{
	std::ifstream in(path);
	std::stringstream s;

	s << in.rdbuf();
	return s.str();
}

int main(int argc, char *argv[])
{
	if (argc != 3) {
		std::cerr << "usage: agree TEXT JSON\n";
		return 2;
	}
	std::string why = findings_disagree(slurp(argv[1]), slurp(argv[2]));
	if (!why.empty()) {
		std::cerr << "agree: " << why << "\n";
		return 1;
	}
	return 0;
}

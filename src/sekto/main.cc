/*
 * Runs one sweep on the single device operand, reading when neither mode is chosen, then opens,
 * checks, plans and measures in that order.
 */
#include <unistd.h>

#include "sekto.h"

int main(int argc, char *argv[])
{
	int fd;

	settings.show_progress = isatty(1);
	read_options(argc, argv);
	if (argc - optind != 1)
		usage();
	settings.device = argv[optind];
	if (!settings.do_read && !settings.do_write)
		settings.do_read = 1;
	fd = open_device();
	check_sizes();
	std::vector<sweep_row> rows = plan_sweep(settings);
	check_places(fd, rows);
	run_sweep(fd, rows);
	close(fd);
	return 0;
}

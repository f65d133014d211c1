// The verdict as an SVG chart: one cluster of bars per transfer size, one bar
// per offset, each bar the row's fastest pass relative to offset 0 with a
// whisker down to its slowest, and a line at 1.0.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "findings.h"
#include "wording.h"

namespace {

const double bar_width = 14;
const double bar_gap = 3;
const double cluster_gap = 28;
const double left = 78;
const double right = 24;
const double top = 78;
const double plot_height = 280;
const double bottom = 96;

const char *const fills[] = {"#4a7ab5", "#d9534f", "#a0a0a0"};

std::string escaped(const std::string &text)
{
	std::string s;

	for (unsigned char c : text) {
		switch (c) {
		case '&':
			s += "&amp;";
			break;
		case '<':
			s += "&lt;";
			break;
		case '>':
			s += "&gt;";
			break;
		case '"':
			s += "&quot;";
			break;
		default:
			// XML allows no control characters but tab and line ends; bytes that are not
			// ASCII are shown as "?", since a device name need not be UTF-8.
			s += c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
		}
	}
	return s;
}

template <typename... Args>
std::string fmt(const char *format, Args... args)
{
	char buf[512];

	snprintf(buf, sizeof buf, format, args...);
	return buf;
}

std::string text_at(double x, double y, const char *anchor, const char *style, const std::string &t)
{
	return fmt("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" %s>", x, y, anchor, style) + escaped(t) +
	    "</text>\n";
}

std::string size_label(uint64_t v)
{
	if (v >= 1048576 && v % 1048576 == 0)
		return std::to_string(v / 1048576) + "M";
	if (v >= 1024 && v % 1024 == 0)
		return std::to_string(v / 1024) + "k";
	return std::to_string(v);
}

// Where the chart puts things: the scale of its y axis, and the widths that its clusters take.
struct chart_layout {
	double top_value = 1.2;     // the relative speed at the top of the plot
	double tick = 0.2;          // the step between grid lines
	double gap = cluster_gap;   // the space between clusters
	double plot_width = 0;
	double width = 0;
	double height = 0;
};

// The height on the chart of the relative speed v, clipped to the top of the plot.
double y_of(const chart_layout &l, double v)
{
	return top + plot_height * (1 - std::min(v, l.top_value) / l.top_value);
}

// The scale and widths that fit the rows: a y axis up to the highest whisker, but no higher than 3.0.
chart_layout layout_of(const std::vector<judged_row> &rows)
{
	chart_layout l;
	double top_value = 1.2;

	for (const judged_row &r : rows)
		if (r.relative_max)
			top_value = std::max(top_value, *r.relative_max);
	l.top_value = std::min(std::ceil(top_value * 5) / 5, 3.0);
	l.tick = l.top_value > 2 ? 0.5 : 0.2;
	size_t groups = 0;
	for (size_t i = 0; i < rows.size(); i++)
		if (i == 0 || rows[i - 1].size != rows[i].size)
			groups++;
	// A short sweep spreads its clusters over the chart's least width.
	double bars = static_cast<double>(rows.size()) * (bar_width + bar_gap);
	l.gap = std::max(cluster_gap, (520 - bars) / static_cast<double>(groups + 1));
	l.plot_width = bars + static_cast<double>(groups + 1) * l.gap;
	l.width = left + l.plot_width + right;
	l.height = top + plot_height + bottom;
	return l;
}

// The document's start: its size, and a white ground.
std::string svg_start(const chart_layout &l)
{
	std::string s = fmt("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
	                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
	                    "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
	    l.width, l.height, l.width, l.height);
	return s + fmt("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", l.width, l.height);
}

// The title: the device, the verdict with what the start leaves unjudged, and how the passes ran.
std::string svg_title(const findings &f, const chart_layout &l)
{
	const verdict_context &c = f.c;
	std::string title = "sekto-verdict: " + (c.device.empty() ? std::string("sekto tables") : c.device);
	std::string s = text_at(l.width / 2, 24, "middle", "font-size=\"16\" font-weight=\"bold\"", title);
	std::string headline = f.headline;
	// a start that hides the boundaries gets no all-clear here either
	if (f.verdict == VERDICT_NONE && f.start.unjudged)
		headline += ", but the start hides boundaries of " + std::to_string(*f.start.unjudged) + " bytes or more";
	else if (f.verdict == VERDICT_NONE && f.start.unfollowed_unjudged)
		headline += ", but where the device starts on its disk is unknown";
	s += text_at(l.width / 2, 44, "middle", "font-size=\"14\"", headline);
	std::string sub = std::string(c.mode == MODE_UNKNOWN ? "" : std::string(mode_words(c.mode)) + ", ") +
	    std::to_string(f.passes) + (f.passes == 1 ? " pass" : " passes") +
	    "; bars: fastest pass, whiskers: down to the slowest";
	return s + text_at(l.width / 2, 62, "middle", "fill=\"#555\"", sub);
}

// The grid, the axes, and the y axis's label.
std::string svg_axes(const chart_layout &l)
{
	std::string s;

	for (int k = 0; k * l.tick <= l.top_value + 1e-9; k++) {
		double v = k * l.tick;
		double y = y_of(l, v);
		s += fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n", left, y,
		    left + l.plot_width, y);
		s += text_at(left - 6, y + 4, "end", "", fmt("%.1f", v));
	}
	s += fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", left, top, left,
	    top + plot_height);
	s += fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", left,
	    top + plot_height, left + l.plot_width, top + plot_height);
	s += fmt("<text x=\"18\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 18 %.1f)\">"
	         "speed relative to offset 0</text>\n",
	    top + plot_height / 2, top + plot_height / 2);
	return s;
}

// One row's bar at x, with its whisker between its slowest and fastest pass, and its offset under it.
std::string svg_bar(const judged_row &r, double x, const chart_layout &l)
{
	double h = r.relative.value_or(0);
	std::string s = fmt("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\">", x, y_of(l, h),
	    bar_width, top + plot_height - y_of(l, h), fills[r.cls]);

	s += fmt("<title>size %lu, offset %lu: %.2f</title></rect>\n", static_cast<unsigned long>(r.size),
	    static_cast<unsigned long>(r.offset), h);
	if (r.relative && r.relative_min && r.relative_max && *r.relative_max > *r.relative_min) {
		double cx = x + bar_width / 2;
		s += fmt("<path d=\"M%.1f %.1fV%.1fM%.1f %.1fH%.1fM%.1f %.1fH%.1f\" stroke=\"black\" "
		         "fill=\"none\"/>\n",
		    cx, y_of(l, *r.relative_min), y_of(l, *r.relative_max), cx - 4, y_of(l, *r.relative_min), cx + 4,
		    cx - 4, y_of(l, *r.relative_max), cx + 4);
	}
	double lx = x + bar_width / 2 + 4;
	double ly = top + plot_height + 8;
	return s + fmt("<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" text-anchor=\"end\" fill=\"#555\" "
	               "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
	    lx, ly, lx, ly, size_label(r.offset).c_str());
}

// The bars in their clusters, each cluster named by its size, and the dashed line at full speed.
std::string svg_bars(const std::vector<judged_row> &rows, const chart_layout &l)
{
	std::string s;
	double x = left + l.gap;
	double group_start = x;

	for (size_t i = 0; i < rows.size(); i++) {
		const judged_row &r = rows[i];
		s += svg_bar(r, x, l);
		x += bar_width + bar_gap;
		if (i + 1 == rows.size() || rows[i + 1].size != r.size) {
			s += text_at((group_start + x - bar_gap) / 2, top + plot_height + 50, "middle",
			    "font-weight=\"bold\"", size_label(r.size));
			x += l.gap;
			group_start = x;
		}
	}
	double one = y_of(l, 1.0);
	s += fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\" "
	         "stroke-dasharray=\"6 4\"/>\n",
	    left, one, left + l.plot_width, one);
	return s + text_at(left + l.plot_width / 2, top + plot_height + 72, "middle", "",
	    "transfer size in bytes; under each bar its offset");
}

// The legend of the bars' colours, along the bottom.
std::string svg_legend(const chart_layout &l)
{
	const char *const names[] = {"full speed", "slower", "too close to the noise to tell"};
	std::string s;
	double lx = left;

	for (int k = 0; k < 3; k++) {
		s += fmt("<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"%s\"/>\n", lx, l.height - 18,
		    fills[k]);
		s += text_at(lx + 16, l.height - 8, "start", "", names[k]);
		lx += 40 + 7.0 * static_cast<double>(std::string(names[k]).size());
	}
	return s;
}

}  // namespace

std::string verdict_svg(const findings &f)
{
	chart_layout l = layout_of(f.rows);

	return svg_start(l) + svg_title(f, l) + svg_axes(l) + svg_bars(f.rows, l) + svg_legend(l) + "</svg>\n";
}

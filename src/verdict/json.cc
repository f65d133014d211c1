// The findings as JSON, for scripts: every finding that the text states has a key.
#include "render.h"

#include <nlohmann/json.hpp>

#include "findings.h"
#include "wording.h"

namespace {

using json = nlohmann::ordered_json;

json bytes_or_null(const std::optional<int64_t> &v)
{
	return v ? json(*v) : json(nullptr);
}

json text_or_null(const std::string &s)
{
	return s.empty() ? json(nullptr) : json(s);
}

json words_or_null(const std::vector<std::string> &w)
{
	return w.empty() ? json(nullptr) : json(w);
}

json row_json(const judged_row &r)
{
	static const char *const classes[] = {"fast", "slow", "unclear"};
	json o;

	o["size"] = r.size;
	o["offset"] = r.offset;
	o["tps"] = r.tps;
	o["median"] = r.median;
	o["fastest"] = r.speed;
	o["relative"] = r.relative ? json(*r.relative) : json(nullptr);
	o["class"] = classes[r.cls];
	o["pays"] = r.pays;
	o["disturbed"] = r.disturbed;
	return o;
}

// An explanation; no penalty has no physical sector.
json explanation_json(const explanation &e)
{
	if (!e)
		return {{"physical", nullptr}, {"start_past", uint64_t{0}}};
	return {{"physical", e->physical}, {"start_past", e->past}};
}

// Why the verdict is inconclusive; null where it is not.
json reason_json(const findings &f)
{
	static const char *const codes[] = {"", "no_offsets", "too_noisy", "unexplained_row", "open_penalty",
	    "rivals_close", "rivals_untold", "one_row", "unsettled", "read_cache",
	    "cache_held"};
	json o;

	if (!f.reason)
		return nullptr;
	const inconclusive_finding &r = *f.reason;
	o["code"] = codes[r.code];
	o["text"] = r.text;
	o["row"] = r.row && *r.row < f.rows.size()
	    ? json({{"size", f.rows[*r.row].size}, {"offset", f.rows[*r.row].offset}})
	    : json(nullptr);
	json explanations = json::array();
	for (const explanation &e : r.explanations)
		explanations.push_back(explanation_json(e));
	o["explanations"] = explanations;
	o["open_penalty"] = r.open_penalty ? json(*r.open_penalty) : json(nullptr);
	o["more_data_helps"] = r.more_data_helps;
	return o;
}

// Why the granularity is null: the verdict is inconclusive, only a bound is known, the start hides it, or
// no offset paid in a sweep that cannot show a cost.
json granularity_unknown(const findings &f)
{
	static const char *const gaps[] = {"inconclusive", "bound", "start_off_boundary", "start_unknown", "reads",
	    "mode_unknown", "write_cache"};

	return f.gap ? json(gaps[*f.gap]) : json(nullptr);
}

// The way down to the disk, layer by layer; empty where the system traced none.
json layers_json(const start_finding &st)
{
	json layers = json::array();

	for (const device_layer &l : st.layers)
		layers.push_back({{"device", l.device}, {"kind", l.kind}, {"under", l.under}, {"offset", l.offset}});
	return layers;
}

// Where the device starts on its disk; null where neither the start nor a layer that hides it is known.
json start_json(const start_finding &st)
{
	if (!st.byte && !st.unfollowed)
		return nullptr;
	json o;
	o["byte"] = bytes_or_null(st.byte);
	o["judged"] = st.judged;
	o["unjudged_boundary"] = st.unjudged ? json(*st.unjudged) : json(nullptr);
	o["past"] = st.past ? json(*st.past) : json(nullptr);
	o["is_misalignment"] = st.past ? json(st.is_misalignment) : json(nullptr);
	json against = json::array();
	for (const auto &a : st.against_bound)
		against.push_back({{"boundary", a.first}, {"past", a.second}});
	o["against_bound"] = against;
	o["disk_command"] = words_or_null(st.disk_command);
	o["disk"] = text_or_null(st.disk);
	o["layers"] = layers_json(st);
	o["unfollowed"] = st.unfollowed ? json({{"device", st.unfollowed->device}, {"layer", st.unfollowed->what},
	                                       {"disk", text_or_null(st.unfollowed->disk)}})
	                                : json(nullptr);
	return o;
}

// The run that settles what the sweep left open; null where nothing is open.
json settle_json(const findings &f)
{
	static const char *const settles[] = {"none", "bound", "longer", "wider", "reported", "disk", "quiet", "budget",
	    "past_cache", "again"};

	if (f.settle == SETTLE_NONE)
		return nullptr;
	return {{"kind", settles[f.settle]}, {"command", f.settle_command}, {"destroys_data", f.settle_destroys},
	    {"passes", f.more_passes ? json(*f.more_passes) : json(nullptr)},
	    {"budget_minutes", f.budget_minutes ? json(*f.budget_minutes) : json(nullptr)}};
}

// A start on the disk, as sfdisk counts it and in bytes; null where there is none.
json start_at(const std::optional<disk_start> &at)
{
	if (!at)
		return nullptr;
	return {{"sector", at->sector}, {"byte", at->byte}};
}

// The options of the user's tools for the boundary advised; null where the advice names none.
json tools_json(const findings &f)
{
	if (!f.tools_for)
		return nullptr;
	json settings = json::array();
	for (const tool_setting &t : f.tools)
		settings.push_back({{"tool", t.tool}, {"option", t.option}, {"value", t.value ? json(*t.value) : json(nullptr)},
		    {"plus", t.plus ? json(*t.plus) : json(nullptr)},
		    {"unit", t.unit}, {"typed", text_or_null(t.typed)}, {"at_least", t.at_least},
		    {"largest", t.largest ? json(*t.largest) : json(nullptr)}, {"limit", text_or_null(t.limit)},
		    {"falls_short", t.falls_short}, {"short_of_larger", t.short_of_larger}});
	return {{"boundary", f.tools_for->bytes}, {"at_least", f.tools_for->at_least}, {"settings", settings},
	    {"next_partition_start", start_at(f.next_start)}};
}

json advice_json(const findings &f)
{
	static const char *const kinds[] = {"none", "align", "align_bound", "align_multiple", "follow_reported",
	    "no_cost", "sweep_disk", "uncleared"};
	json o;

	o["kind"] = kinds[f.advice];
	o["align_to"] = f.align_to ? json(*f.align_to) : json(nullptr);
	o["file_system_block_at_least"] = f.fs_block ? json(*f.fs_block) : json(nullptr);
	o["disk_offset"] = f.disk_offset ? json(*f.disk_offset) : json(nullptr);
	o["write_back_check"] = words_or_null(f.write_back_check);
	o["zero_write_check"] = words_or_null(f.zero_write_check);
	o["tools"] = tools_json(f);
	return o;
}

// The document's version, the verdict, and the granularity, misalignment and penalty it rests on.
void add_verdict(json &o, const findings &f)
{
	static const char *const kinds[] = {"none", "hidden", "misaligned", "inconclusive"};

	// The version of the keys: it changes only when a key changes meaning or goes away.
	o["format"] = 2;
	o["tool"] = {{"name", "sekto-verdict"}, {"version", f.version}};
	o["verdict"] = kinds[f.verdict];
	o["summary"] = f.headline;
	o["sector"] = f.sector;
	o["granularity"] = f.granularity ? json(*f.granularity) : json(nullptr);
	o["granularity_at_least"] = f.at_least;
	o["granularity_unknown"] = granularity_unknown(f);
	o["hard_disk_reads_ahead"] = f.hard_disk_reads_ahead;
	o["misalignment"] = f.misalignment;
	o["fast_offset"] = f.fast_offset ? json(*f.fast_offset) : json(nullptr);
	o["fast_offset_swept"] = f.fast_offset ? json(f.fast_offset_swept) : json(nullptr);
	o["penalty"] = f.penalty;
	o["penalty_per_sector"] = f.penalty_per_sector ? json(*f.penalty_per_sector) : json(nullptr);
	o["misfit"] = f.misfit ? json(*f.misfit) : json(nullptr);
}

// How the passes were measured, how noisy they ran, and why the verdict is inconclusive.
void add_measurement(json &o, const findings &f)
{
	const verdict_context &c = f.c;

	o["mode"] = c.mode == MODE_UNKNOWN ? json(nullptr) : json(mode_name(c.mode));
	// "readwrite" reads each transfer and writes the same bytes back: the one write test that keeps the data
	o["write_back"] = c.mode == MODE_UNKNOWN ? json(nullptr) : json(c.mode == MODE_READWRITE);
	// whether the writes reached the medium, or the drive's volatile write cache may have taken them
	o["write_cache"] = {{"synced", c.synced.has_value() && c.mode != MODE_READ ? json(*c.synced) : json(nullptr)},
	    {"may_hide", f.write_cache_may_hide}, {"sync_stops_at_cache", c.sync_stops_at_cache}};
	o["passes"] = f.passes;
	o["noise"] = f.noise ? json(*f.noise) : json(nullptr);
	o["threshold"] = f.threshold;
	o["reason"] = reason_json(f);
}

// The boundary in force, the device's start, and what to do: the run that settles, and the advice.
void add_guidance(json &o, const findings &f)
{
	static const char *const sources[] = {"measured", "bound", "reported", "sector", "unknown", "safe"};

	o["boundary"] = !f.boundary ? json(nullptr)
	                            : json({{"bytes", *f.boundary}, {"at_least", f.boundary_at_least},
	                                  {"source", sources[f.boundary_from]}});
	o["start"] = start_json(f.start);
	o["settle"] = settle_json(f);
	o["advice"] = advice_json(f);
}

// How run mode ran: the rows disturbed, whether it converged, and the first row read twice.
void add_run(json &o, const findings &f)
{
	const run_outcome &r = f.c.run;

	o["disturbed_rows"] = f.disturbed;
	o["settled"] = r.converged ? json(*r.converged) : json(nullptr);
	o["seconds"] = r.converged ? json(r.seconds) : json(nullptr);
	// the first row read twice before the passes, where run mode swept reads
	const std::optional<reread_probe> &p = r.reread;
	o["read_cache"] = !p ? json(nullptr)
	                     : json({{"size", p->size}, {"span", p->span}, {"first_tps", p->first_tps},
	                           {"again_tps", p->again_tps},
	                           {"served", f.reread_served ? json(*f.reread_served) : json(nullptr)}});
}

// The device, the sweep's shape and options, and its rows.
void add_sweep(json &o, const findings &f)
{
	const verdict_context &c = f.c;

	o["device"] = c.device.empty() ? json(nullptr) : json(c.device);
	o["sweep"] = {{"minsize", f.shape.minsize}, {"maxsize", f.shape.maxsize}, {"total", f.shape.total}};
	if (!c.sekto_args.empty())
		o["sweep"]["options"] = std::vector<std::string>(c.sekto_args.begin(), c.sekto_args.end() - 1);
	if (const std::optional<pass_places> &p = c.run.places) {
		// the byte where each pass began, as sekto's -o; none where every pass read from byte 0
		o["sweep"]["places"] = p->starts.empty() ? json(nullptr) : json(p->starts);
		o["sweep"]["placing"] = {{"fresh", f.passes_fresh}, {"reused", p->reused},
		    {"shortened_to", p->shortened_to ? json(*p->shortened_to) : json(nullptr)},
		    {"needed", p->needed ? json(*p->needed) : json(nullptr)}, {"room", p->room ? json(*p->room) : json(nullptr)},
		    {"stopped_for_cache", c.run.cache_stop}, {"stopped_for_held_rows", c.run.held_stop}};
	}
	if (const std::optional<pass_sizing> &z = c.run.sizing) {
		// a pass runs sekto once for each segment: its sizes with their total
		json segments = json::array();
		for (const sweep_segment &g : z->segments)
			segments.push_back({{"minsize", g.minsize}, {"maxsize", g.maxsize}, {"total", g.total}});
		o["sweep"]["sized"] = {{"probe_total", z->probe_total}, {"probe_seconds", z->probe_seconds},
		    {"segments", segments}, {"pass_seconds", z->pass_seconds}, {"shortest_row_seconds", z->shortest_row},
		    {"rows_untimed", f.rows_untimed}};
	}
	json rows = json::array();
	for (const judged_row &r : f.rows)
		rows.push_back(row_json(r));
	o["rows"] = rows;
}

// What the system reports of the device and its drive, where it reports anything.
void add_reported(json &o, const findings &f)
{
	static const char *const reports[] = {"none", "hides", "matches", "larger", "unseen", "within_bound"};
	const verdict_context &c = f.c;

	if (!c.reported)
		return;
	const reported_geometry &g = *c.reported;
	o["reported"] = {{"logical", bytes_or_null(g.logical)}, {"physical", bytes_or_null(g.physical)},
	    {"min_io", bytes_or_null(g.min_io)}, {"opt_io", bytes_or_null(g.opt_io)},
	    {"alignment_offset", bytes_or_null(g.alignment_offset)},
	    {"partition_start", bytes_or_null(g.partition_start)}, {"physical_vs_measured", reports[f.reported]}};
	if (c.identity) {
		const drive_identity &id = *c.identity;
		o["reported"]["model"] = text_or_null(id.model);
		o["reported"]["firmware"] = text_or_null(id.firmware);
		o["reported"]["ident"] = text_or_null(id.ident);
		o["reported"]["rotational"] = id.rotational ? json(*id.rotational) : json(nullptr);
	}
}

// What a partition's transfers pay, as far as the sweep measured it; null where its boundary is unknown.
json cost_json(const std::optional<partition_cost> &c, transfer_mode mode)
{
	if (!c)
		return nullptr;
	json sizes = json::array();
	for (const size_cost &z : c->sizes)
		sizes.push_back({{"size", z.size}, {"slower", z.slowdown},
		    {"offset", z.offset ? json(*z.offset) : json(nullptr)}});
	static const char *const kinds[] = {"none", "measured", "unmeasured"};
	return {{"kind", kinds[c->kind]}, {"mode", mode == MODE_UNKNOWN ? json(nullptr) : json(mode_name(mode))},
	    {"sizes", sizes}, {"bound_only", c->beyond_bound}};
}

// One partition, or a device built on the disk, as judged against the boundary in force.
json partition_json(const partition_verdict &v, transfer_mode mode)
{
	const std::optional<disk_boundary> &b = v.against;

	return {{"name", v.part.name}, {"start", bytes_or_null(v.part.start)}, {"size", bytes_or_null(v.part.size)},
	    {"boundary", b ? json(b->bytes) : json(nullptr)}, {"boundary_at_least", b ? b->is_bound : false},
	    {"past", b ? json(v.past) : json(nullptr)}, {"aligned", v.aligned ? json(*v.aligned) : json(nullptr)},
	    {"judgement", v.judgement}, {"reported_alignment_offset", bytes_or_null(v.part.alignment_offset)},
	    {"kind", v.part.built ? text_or_null(v.part.built->kind) : json("partition")},
	    {"over", v.part.built ? text_or_null(v.part.built->over) : json(nullptr)}, {"cost", cost_json(v.cost, mode)},
	    {"aligned_start", start_at(v.aligned_start)}};
}

// The disk's partitions, where the system listed them.
void add_partitions(json &o, const findings &f)
{
	if (!f.partitions)
		return;
	json parts = json::array();
	for (const partition_verdict &v : *f.partitions)
		parts.push_back(partition_json(v, f.c.mode));
	o["partitions"] = parts;
}

}  // namespace

std::string verdict_json(const findings &f)
{
	json o;

	add_verdict(o, f);
	add_measurement(o, f);
	add_guidance(o, f);
	add_run(o, f);
	add_sweep(o, f);
	add_reported(o, f);
	add_partitions(o, f);
	// A device name need not be UTF-8; its bad bytes are replaced rather than thrown on.
	return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The findings as JSON, for scripts: every finding that the text states has a key.
#include <nlohmann/json.hpp>

#include "verdict.h"

namespace {

using json = nlohmann::ordered_json;

json bytes_or_null(int64_t v)
{
	return v < 0 ? json(nullptr) : json(v);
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
	o["relative"] = r.relative < 0 ? json(nullptr) : json(r.relative);
	o["class"] = classes[r.cls];
	o["pays"] = r.pays;
	o["disturbed"] = r.disturbed;
	return o;
}

// An explanation; no penalty has no physical sector.
json hypothesis_json(const hypothesis &h)
{
	return {{"physical", h.p == 0 ? json(nullptr) : json(h.p)}, {"start_past", h.a}};
}

json reason_json(const judgement &j)
{
	static const char *const codes[] = {"", "no_offsets", "too_noisy", "unexplained_row", "open_penalty",
	    "rivals_close", "rivals_untold", "one_row", "unsettled", "read_cache"};
	json o;

	if (j.kind != VERDICT_INCONCLUSIVE)
		return nullptr;
	o["code"] = codes[j.why];
	o["text"] = reason_text(j);
	o["row"] = j.deciding_row < j.rows.size()
	    ? json({{"size", j.rows[j.deciding_row].size}, {"offset", j.rows[j.deciding_row].offset}})
	    : json(nullptr);
	json rivals = json::array();
	if (j.why == REASON_OPEN_PENALTY)
		rivals.push_back(hypothesis_json(j.rivals[0]));
	if (j.why == REASON_RIVALS_CLOSE || j.why == REASON_RIVALS_UNTOLD || j.why == REASON_ONE_ROW)
		rivals = {hypothesis_json(j.rivals[0]), hypothesis_json(j.rivals[1])};
	o["explanations"] = rivals;
	o["open_penalty"] = j.why == REASON_OPEN_PENALTY ? json(j.open_penalty) : json(nullptr);
	o["more_data_helps"] = j.more_data_helps;
	return o;
}

// Why the granularity is null: the verdict is inconclusive, only a bound is known, or the start hides it.
json granularity_unknown(const findings &f)
{
	if (f.granularity_known)
		return nullptr;
	if (f.j.kind == VERDICT_INCONCLUSIVE)
		return "inconclusive";
	if (f.start_unjudged != 0)
		return "start_off_boundary";
	if (f.start_unfollowed)
		return "start_unknown";
	return "bound";
}

// The way down to the disk, layer by layer; empty where the system traced none.
json layers_json(const findings &f)
{
	json layers = json::array();

	for (const device_layer &l : f.layers)
		layers.push_back({{"device", l.device}, {"kind", l.kind}, {"under", l.under}, {"offset", l.offset}});
	return layers;
}

json start_json(const findings &f)
{
	if (f.start < 0 && !f.unfollowed)
		return nullptr;
	json o;
	o["byte"] = bytes_or_null(f.start);
	o["judged"] = f.start_unjudged == 0 && !f.start_unfollowed;
	o["unjudged_boundary"] = f.start_unjudged == 0 ? json(nullptr) : json(f.start_unjudged);
	o["past"] = f.j.kind == VERDICT_MISALIGNED && f.j.granularity != 0 ? json(f.start_past) : json(nullptr);
	o["is_misalignment"] = f.j.kind == VERDICT_MISALIGNED && f.j.granularity != 0 ? json(f.start_is_misalignment)
	                                                                            : json(nullptr);
	json against = json::array();
	for (const auto &a : f.start_against)
		against.push_back({{"boundary", a.first}, {"past", a.second}});
	o["against_bound"] = against;
	o["disk_command"] = words_or_null(f.disk_command);
	o["disk"] = text_or_null(f.disk);
	o["layers"] = layers_json(f);
	o["unfollowed"] = f.unfollowed ? json({{"device", f.unfollowed->device}, {"layer", f.unfollowed->what},
	                                      {"disk", text_or_null(f.unfollowed->disk)}})
	                               : json(nullptr);
	return o;
}

json advice_json(const findings &f)
{
	static const char *const kinds[] = {"none", "align", "align_bound", "align_multiple", "follow_reported",
	    "no_cost", "sweep_disk"};
	json o;

	o["kind"] = kinds[f.advice];
	o["align_to"] = f.align_to == 0 ? json(nullptr) : json(f.align_to);
	o["file_system_block_at_least"] = f.fs_block == 0 ? json(nullptr) : json(f.fs_block);
	o["write_back_check"] = words_or_null(f.write_back_check);
	o["zero_write_check"] = words_or_null(f.zero_write_check);
	return o;
}

}  // namespace

std::string verdict_json(const findings &f)
{
	static const char *const kinds[] = {"none", "hidden", "misaligned", "inconclusive"};
	static const char *const sources[] = {"measured", "bound", "reported", "sector", "unknown"};
	static const char *const reports[] = {"none", "hides", "matches", "larger", "unseen", "within_bound"};
	static const char *const settles[] = {"none", "bound", "longer", "wider", "reported", "disk", "quiet", "budget",
	    "past_cache"};
	const judgement &j = f.j;
	const verdict_context &c = f.c;
	json o;

	// The version of the keys: it changes only when a key changes meaning or goes away.
	o["format"] = 2;
	o["tool"] = {{"name", "sekto-verdict"}, {"version", f.version}};
	o["verdict"] = kinds[j.kind];
	o["summary"] = verdict_headline(j);
	o["sector"] = j.sector;
	o["granularity"] = f.granularity_known ? json(j.kind == VERDICT_NONE ? j.sector : j.granularity) : json(nullptr);
	o["granularity_at_least"] = j.at_least;
	o["granularity_unknown"] = granularity_unknown(f);
	o["misalignment"] = j.misalignment;
	o["fast_offset"] = j.kind == VERDICT_MISALIGNED ? json(j.fast_offset) : json(nullptr);
	o["fast_offset_swept"] = j.kind == VERDICT_MISALIGNED ? json(f.fast_offset_swept) : json(nullptr);
	o["penalty"] = j.penalty;
	o["penalty_per_sector"] = j.penalty_per_sector < 0 ? json(nullptr) : json(j.penalty_per_sector);
	o["misfit"] = j.misfit < 0 ? json(nullptr) : json(j.misfit);
	o["mode"] = c.mode == MODE_UNKNOWN ? json(nullptr) : json(mode_name(c.mode));
	// "readwrite" reads each transfer and writes the same bytes back: the one write test that keeps the data
	o["write_back"] = c.mode == MODE_UNKNOWN ? json(nullptr) : json(c.mode == MODE_READWRITE);
	// whether the writes reached the medium, or the drive's volatile write cache may have taken them
	o["write_cache"] = {{"synced", c.synced.has_value() && c.mode != MODE_READ ? json(*c.synced) : json(nullptr)},
	    {"may_hide", f.write_cache_may_hide}, {"sync_stops_at_cache", c.sync_stops_at_cache}};
	o["passes"] = j.passes;
	o["noise"] = j.noise < 0 ? json(nullptr) : json(j.noise);
	o["threshold"] = j.threshold;
	o["reason"] = reason_json(j);
	o["boundary"] = f.boundary == 0 ? json(nullptr)
	                                : json({{"bytes", f.boundary}, {"at_least", f.boundary_at_least},
	                                      {"source", sources[f.boundary_from]}});
	o["start"] = start_json(f);
	o["settle"] = f.settle == SETTLE_NONE ? json(nullptr)
	                                      : json({{"kind", settles[f.settle]}, {"command", f.settle_command}, {"destroys_data", f.settle_destroys},
	                                            {"passes", f.settle == SETTLE_LONGER ? json(f.more_passes) : json(nullptr)},
	                                            {"budget_minutes", f.settle == SETTLE_BUDGET ? json(f.budget_minutes) : json(nullptr)}});
	o["advice"] = advice_json(f);
	o["disturbed_rows"] = j.disturbed;
	o["settled"] = c.run.until_settled ? json(c.run.settled) : json(nullptr);
	o["seconds"] = c.run.until_settled ? json(c.run.seconds) : json(nullptr);
	// the first row read twice before the passes, where run mode swept reads
	const std::optional<reread_probe> &p = c.run.reread;
	o["read_cache"] = !p ? json(nullptr)
	                     : json({{"size", p->size}, {"span", p->span}, {"first_tps", p->first_tps},
	                           {"again_tps", p->again_tps}, {"served", served_from_cache(*p)}});
	o["device"] = c.device.empty() ? json(nullptr) : json(c.device);
	o["sweep"] = {{"minsize", j.shape.minsize}, {"maxsize", j.shape.maxsize}, {"total", j.shape.total}};
	if (!c.sekto_args.empty())
		o["sweep"]["options"] = std::vector<std::string>(c.sekto_args.begin(), c.sekto_args.end() - 1);
	if (const std::optional<pass_sizing> &z = c.run.sizing)
		o["sweep"]["sized"] = {{"probe_total", z->probe_total}, {"probe_seconds", z->probe_seconds},
		    {"pass_seconds", z->pass_seconds}};
	json rows = json::array();
	for (const judged_row &r : j.rows)
		rows.push_back(row_json(r));
	o["rows"] = rows;
	if (c.have_reported) {
		const reported_geometry &g = c.reported;
		o["reported"] = {{"logical", bytes_or_null(g.logical)}, {"physical", bytes_or_null(g.physical)},
		    {"min_io", bytes_or_null(g.min_io)}, {"opt_io", bytes_or_null(g.opt_io)},
		    {"alignment_offset", bytes_or_null(g.alignment_offset)},
		    {"partition_start", bytes_or_null(g.partition_start)}, {"physical_vs_measured", reports[f.reported]}};
		if (c.have_identity) {
			const drive_identity &id = c.identity;
			o["reported"]["model"] = text_or_null(id.model);
			o["reported"]["firmware"] = text_or_null(id.firmware);
			o["reported"]["ident"] = text_or_null(id.ident);
			o["reported"]["rotational"] = id.rotational < 0 ? json(nullptr) : json(id.rotational == 1);
		}
	}
	if (c.partitions_listed) {
		json parts = json::array();
		for (const partition_verdict &v : f.partitions) {
			bool known = v.boundary != 0;
			parts.push_back({{"name", v.part.name}, {"start", bytes_or_null(v.part.start)},
			    {"size", bytes_or_null(v.part.size)}, {"boundary", known ? json(v.boundary) : json(nullptr)},
			    {"boundary_at_least", v.at_least}, {"past", known ? json(v.past) : json(nullptr)},
			    {"aligned", v.aligned < 0 ? json(nullptr) : json(v.aligned == 1)},
			    {"judgement", partition_judgement(v)},
			    {"reported_alignment_offset", bytes_or_null(v.part.alignment_offset)},
			    {"kind", v.part.built ? text_or_null(v.part.built->kind) : json("partition")},
			    {"over", v.part.built ? text_or_null(v.part.built->over) : json(nullptr)}});
		}
		o["partitions"] = parts;
	}
	// A device name need not be UTF-8; its bad bytes are replaced rather than thrown on.
	return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

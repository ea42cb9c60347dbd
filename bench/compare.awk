# Prints the write-mode comparison from one line per run of "name=value"
# figures: Salesforce calls (all, and writes alone), wall time, CPU and peak
# memory, with wall time and write calls against single mode's at the same size
# and latency, and peak memory against the single-mode run that read the same
# catalogue (a second run reads every customer's record, a first run four in five).
{
  delete v
  for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  key = v["customers"] " " v["latency_ms"]
  if (v["variant"] == "single") { singleWall[key] = v["wall_s"]; firstRss[key] = v["rss_mib"] }
  if (v["variant"] == "single-2nd") { secondRss[key] = v["rss_mib"] }
  baseRss = (v["variant"] ~ /skip|2nd/) ? secondRss[key] : firstRss[key]
  n++
  row[n] = sprintf("%9d %7d  %-17s %9d %11d %9d %9.2f %7s %8.2f %8.1f %+8.1f", v["customers"], v["latency_ms"], \
    v["variant"], v["salesforce_calls"], v["write_calls"], v["records_written"], v["wall_s"], \
    (key in singleWall && singleWall[key] > 0) ? sprintf("%.3f", v["wall_s"] / singleWall[key]) : "-", \
    v["cpu_s"], v["rss_mib"], baseRss != "" ? v["rss_mib"] - baseRss : 0)
}
END {
  printf "%9s %7s  %-17s %9s %11s %9s %9s %7s %8s %8s %8s\n", "customers", "L ms", "mode", "SF calls", "write calls", \
    "records", "wall s", "/single", "CPU s", "RSS MiB", "RSS +/-"
  for (i = 1; i <= n; i++) print row[i]
}

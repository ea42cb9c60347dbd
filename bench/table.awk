# Prints the table of one benchmark run from figures.jq's "name<TAB>value" lines;
# the last line is machine-readable.
BEGIN { FS = "\t" }
/^request / { split($1, words, " "); peer = words[2]; kind = substr($1, length("request " peer " ") + 1)
              requests[++n] = sprintf("  %-10s %-58s %7d", peer, kind, $2); next }
{ v[$1] = $2 }
END {
  printf "%-34s %12s %12s\n", "", "measured", "lower bound"
  printf "%-34s %11.2fs %11.2fs\n", "wall time", v["wall_s"], v["bound_s"]
  printf "%-34s %12.3f\n", "ratio wall / bound", v["ratio"]
  phase("  sign-ins", "signin"); phase("  gathering (console || catalogue)", "gather")
  phase("  tenant pushes", "tenants"); phase("  storage pushes", "storages"); phase("  Teams report", "report")
  printf "%-34s %10d ms\n", "  outside (process start and end)", v["phase_outside_ms"]
  print ""
  printf "console GETs %d; catalogue query pages %d (tenants %d, storages %d expected)\n", \
    v["console_gets"], v["queries"], v["tenant_pages"], v["storage_pages"]
  printf "pushes: tenants %d, storages %d; collection calls: tenants %d, storages %d; most writes in flight %d\n", \
    v["tenant_pushes"], v["storage_pushes"], v["tenant_calls"], v["storage_calls"], v["max_writes_in_flight"]
  printf "Salesforce calls %d, of which writes %d, carrying %d records\n", \
    v["salesforce_calls"], v["write_calls"], v["records_written"]
  printf "simulator's own time per request beyond the injected latency (not in the bound): write %.2f ms, console GET %.2f ms\n", \
    v["sim_write_ms"], v["sim_console_get_ms"]
  print "requests by kind:"
  for (i = 1; i <= n; i++) print requests[i]
  printf "connections opened: console %d, salesforce %d, teams %d (total %d)\n", \
    v["connections_console"], v["connections_salesforce"], v["connections_teams"], v["connections"]
  printf "CPU: user %.2fs, system %.2fs, total %.2fs (%.1f%% of wall); peak RSS %.1f MiB\n", \
    v["user_s"], v["sys_s"], v["cpu_s"], v["cpu_pct_of_wall"], v["rss_mib"]
  printf "ratio=%s connections=%s cpu_s=%s rss_mib=%s\n", v["ratio"], v["connections"], v["cpu_s"], v["rss_mib"]
}
function phase(label, name) {
  printf "%-34s %10d ms %9d ms\n", label, v["phase_" name "_ms"], v["bound_" name "_ms"]
}

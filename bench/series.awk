# Prints the scale series from one line per size of "name=value" figures. The
# marginal columns are the growth since the previous size per added customer:
# constant when the cost is linear, rising when it grows faster.
{
  delete v
  for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  n++
  size[n] = v["customers"]; wall[n] = v["wall_s"]; cpu[n] = v["cpu_s"]; user[n] = v["user_s"]; sys[n] = v["sys_s"]
  rss[n] = v["rss_mib"]; conns[n] = v["connections"]; ratio[n] = v["ratio"]
}
END {
  printf "%9s %8s %8s %8s %8s %12s %8s %14s %6s %6s\n", "customers", "wall s", "user s", "sys s", "CPU s", \
    "CPU ms/cust+", "RSS MiB", "RSS KiB/cust+", "conns", "ratio"
  machine = ""
  for (i = 1; i <= n; i++) {
    added = i > 1 ? size[i] - size[i-1] : size[i]
    cpuStep = (cpu[i] - (i > 1 ? cpu[i-1] : 0)) * 1000 / added
    rssStep = i > 1 ? sprintf("%14.2f", (rss[i] - rss[i-1]) * 1024 / added) : sprintf("%14s", "-")
    printf "%9d %8.2f %8.2f %8.2f %8.2f %12.3f %8.1f %s %6d %6s\n", size[i], wall[i], user[i], sys[i], cpu[i], \
      cpuStep, rss[i], rssStep, conns[i], ratio[i]
    machine = machine sprintf("%scpu_s_%d=%s rss_mib_%d=%s", i > 1 ? " " : "", size[i], cpu[i], size[i], rss[i])
  }
  print machine
}

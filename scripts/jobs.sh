# Sourced by the scripts that build. JOBS: the compile jobs this machine has memory for (heavy template
# code wants about 2 GiB a job), unless the caller set it; exported, so every build they start uses it.
if [ -z "${JOBS:-}" ]; then
  mem_jobs=$(awk '/MemAvailable/ {print int($2 / 2097152)}' /proc/meminfo)
  JOBS=$(nproc)
  [ "$mem_jobs" -ge 1 ] && [ "$mem_jobs" -lt "$JOBS" ] && JOBS=$mem_jobs
fi
export JOBS

// Option and size checks of the Python module (see vexl_checks.h). The option rules follow
// the library's configuration table: "--trace" takes only "=qrp" or "=bqrp", a hard memory
// limit of 0 megabytes aborts, and the search refuses some combinations at their first use.
#include "vexl_checks.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vexl.h"

namespace
{

bool
starts_with (const std::string &text, const char *prefix)
{
  return text.compare (0, std::strlen (prefix), prefix) == 0;
}

// The library's reading of a numeric option value: digits and dots, integer part truncated to
// 32 bits.
bool
is_num (const std::string &text)
{
  if (text.empty ())
    return false;
  for (char c : text)
    if ((c < '0' || c > '9') && c != '.')
      return false;
  return true;
}

uint32_t
integer_value (const std::string &text)
{
  return (uint32_t) std::strtoull (text.c_str (), nullptr, 10);
}

} // namespace

std::string
vexl_check_option (const std::string &option)
{
  if (option.find ('\0') != std::string::npos)
    return "option contains a NUL character";
  if (starts_with (option, "--trace"))
    {
      if (option != "--trace" && option != "--trace=qrp" && option != "--trace=bqrp")
        return "unknown tracing format in '" + option + "' (use --trace, --trace=qrp or --trace=bqrp)";
    }
  if (starts_with (option, "--max-space="))
    {
      std::string value = option.substr (std::strlen ("--max-space="));
      // The limit passes through a 32-bit signed field to the memory manager.
      if (is_num (value) && (uint32_t) (int32_t) integer_value (value) == 0)
        return "'" + option + "': the memory limit must be at least 1 megabyte";
    }
  return "";
}

std::string
vexl_check_option_set (const std::vector<std::string> &options)
{
  bool learning = false, cdcl = false, sdcl = false, stats_only = false, skip_res = false;
  bool trace = false, long_dist = false, qdag = false;
  for (const std::string &o : options)
    {
      if (o == "--qpup-learning")
        learning = true;
      else if (o == "--qpup-cdcl")
        cdcl = true;
      else if (o == "--qpup-sdcl")
        sdcl = true;
      else if (o == "--qpup-stats-only")
        stats_only = true;
      else if (o == "--qpup-skip-res")
        skip_res = true;
      else if (o == "--long-dist-res")
        long_dist = true;
      else if (starts_with (o, "--trace"))
        trace = true;
      else if (o == "--dep-man=qdag")
        qdag = true;
      else if (o == "--dep-man=simple")
        qdag = false;
    }
  // The configuration's side effects: learning sets both parts, both parts set learning.
  if (learning)
    cdcl = sdcl = true;
  if (cdcl && sdcl)
    learning = true;
  if (long_dist && qdag)
    return "'--long-dist-res' needs '--dep-man=simple'";
  if (learning || cdcl || sdcl || stats_only)
    {
      if (long_dist)
        return "'--long-dist-res' does not combine with QPUP learning";
      if (stats_only && (learning || cdcl || sdcl))
        return "'--qpup-stats-only' does not combine with '--qpup-learning', '--qpup-cdcl' or "
               "'--qpup-sdcl'";
      if (stats_only && trace)
        return "'--qpup-stats-only' does not combine with tracing";
      if (skip_res && trace)
        return "'--qpup-skip-res' does not combine with tracing (resolutions are skipped)";
      if (skip_res && stats_only)
        return "'--qpup-skip-res' does not combine with '--qpup-stats-only'";
    }
  return "";
}

// The bytes the variable table of a handle takes per variable: measured once, as the
// allocator's count of bytes in use before and after a scratch handle's table grows to 2^16
// variables. Where the allocator keeps no count (a sanitizer's replaces it), 512 bytes, the
// record's size in this release.
static uint64_t
bytes_per_var (void)
{
  const VarID num = (VarID) 1 << 16;
  Vexl *scratch = vexl_create ();
  struct mallinfo2 before = mallinfo2 ();
  vexl_adjust_vars (scratch, num);
  struct mallinfo2 after = mallinfo2 ();
  vexl_delete (scratch);
  uint64_t used_before = before.uordblks + before.hblkhd;
  uint64_t used_after = after.uordblks + after.hblkhd;
  uint64_t bytes = used_after > used_before ? (used_after - used_before) / num : 0;
  return bytes >= 16 ? bytes : 512;
}

uint32_t
vexl_max_var_id (void)
{
  long pages = sysconf (_SC_PHYS_PAGES), page_size = sysconf (_SC_PAGESIZE);
  uint64_t memory = pages > 0 && page_size > 0 ? (uint64_t) pages * (uint64_t) page_size
                                               : (uint64_t) 1 << 32;
  uint64_t ids = memory / 2 / bytes_per_var ();
  return ids >= INT32_MAX ? (uint32_t) INT32_MAX : (uint32_t) ids;
}

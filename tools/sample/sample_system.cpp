/*
 * Builds the sample directory in stages and stops at the first one that fails. Users are made in
 * memory and written out first, since the four node calls then change records in the finished
 * USER.BBS; the control file is copied last. One generator runs through users, old users and the
 * choice of callers in turn, so an extra draw early on changes what is drawn after it.
 */
#include "sample/sample_system.h"

#include <filesystem>
#include <set>
#include <vector>

#include "platform/stream.h"
#include "sample/sample_call.h"
#include "sample/sample_users.h"
#include "sample/user_file.h"

namespace tarvex {

namespace {

bool copy_file(const std::string& from, const std::string& to) {
  Stream* in = stream_open(from.c_str(), "rb", Share::deny_none);
  if (!in) return false;
  std::vector<uint8_t> bytes;
  int64_t size = stream_size(in);
  bool ok = size >= 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = stream_read(in, bytes.data(), bytes.size()) == bytes.size();
  }
  stream_close(in);
  if (!ok) return false;
  Stream* out = stream_open(to.c_str(), "wb", Share::deny_all);
  if (!out) return false;
  ok = stream_write(out, bytes.data(), bytes.size());
  // stream_close stands first so that the stream is closed even when the write failed.
  return stream_close(out) && ok;
}

// The four nodes' last calls of the day: their starts, in minutes after midnight.
const int node_call_starts[4] = {9 * 60 + 12, 13 * 60 + 47, 18 * 60 + 5, 21 * 60 + 33};

}  // namespace

bool make_sample_system(const std::string& dir, const SampleSystem& sample, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create directory [" + dir + "]";
    return false;
  }
  SampleRandom r = sample_random(sample.seed);
  // Shared by both user files, so no name turns up twice across them; the sysop's is entered
  // first.
  std::set<std::string> names;
  std::vector<UserRecord> users;
  users.push_back(make_sysop(sample.date, names));
  for (int k = 1; k < sample.users; ++k) {
    users.push_back(
        make_user(r, random_chance(r, 8) ? UserKind::newcomer : UserKind::active, sample.date, names));
  }
  std::vector<UserRecord> old;
  for (int k = 0; k < sample.old_users; ++k) old.push_back(make_user(r, UserKind::old, sample.date, names));

  std::string user_path = dir + "/USER.BBS";
  if (!write_user_file(user_path, users, max3_record_size) ||
      !write_user_file(dir + "/OLDUSER.BBS", old, max3_record_size)) {
    *error = "cannot write the user files in [" + dir + "]";
    return false;
  }
  std::set<long> callers;  // four different users, one on each node
  for (int node = 1; node <= 4; ++node) {
    long user = 0;
    // Record 0, the sysop, is left out when there are others. A repeated caller is redrawn only
    // with more than four records: 5 records give the choices 1 to 4, just enough for four nodes,
    // while with fewer the loop would never end.
    do {
      user = sample.users > 1
                 ? 1 + static_cast<long>(random_below(r, static_cast<uint32_t>(sample.users - 1)))
                 : 0;
    } while (sample.users > 4 && !callers.insert(user).second);
    SampleCall call;
    call.user = user;
    call.node = node;
    call.date = sample.date;
    // Node 2 starts at minute 827, which splits into 13:47.
    call.hour = node_call_starts[node - 1] / 60;
    call.minute = node_call_starts[node - 1] % 60;
    call.minutes = static_cast<int>(random_between(r, 4, 55));
    call.seed = sample.seed;
    std::string who;
    if (!make_call(dir, call, &who, error)) return false;
  }
  if (!sample.control_file.empty() && !copy_file(sample.control_file, dir + "/tarvex.ctl")) {
    *error = "cannot copy control file [" + sample.control_file + "]";
    return false;
  }
  return true;
}

}  // namespace tarvex

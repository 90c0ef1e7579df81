// The Maximus user record as this program reads it: a 240-byte block, with
// the fields it uses at fixed offsets and every other byte carried along.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvex {

constexpr size_t user_record_size = 240;

#pragma pack(push, 1)
struct UserRecord {
  char name[36];
  char city[36];
  char alias[21];
  char phone[15];  // kept: a sysop's own tools may read it (the files are private)
  uint8_t unused1[4];
  uint8_t password[16];  // plain text or an MD5 digest: never stored by this program
  uint16_t times;        // calls in all, this one included; 1 marks a new user
  uint8_t unused2[5];
  uint8_t user_flags;  // bit 0x10: hidden
  uint8_t unused3[4];
  int16_t priv;  // -2 twit .. 11 hidden
  uint8_t node;  // callers files only: node of the call
  uint8_t unused4[18];
  uint8_t reclen_div20;  // record 0 of USER.BBS: stride / 20, 0 for 180
  uint16_t minutes_on;
  uint8_t unused5[22];
  uint32_t baud;  // callers files only: speed of the call, 0 local
  uint8_t unused6[2];
  uint16_t call_date;  // DOS packed date
  uint16_t call_time;  // DOS packed time
  uint32_t keys;
  uint8_t unused7[2];
  uint32_t up_kb;
  uint32_t down_kb;
  uint32_t down_today_kb;
  uint8_t unused8[26];
};
#pragma pack(pop)

static_assert(sizeof(UserRecord) == user_record_size);
static_assert(offsetof(UserRecord, city) == 36);
static_assert(offsetof(UserRecord, alias) == 72);
static_assert(offsetof(UserRecord, phone) == 93);
static_assert(offsetof(UserRecord, password) == 112);
static_assert(offsetof(UserRecord, times) == 128);
static_assert(offsetof(UserRecord, user_flags) == 135);
static_assert(offsetof(UserRecord, priv) == 140);
static_assert(offsetof(UserRecord, node) == 142);
static_assert(offsetof(UserRecord, reclen_div20) == 161);
static_assert(offsetof(UserRecord, minutes_on) == 162);
static_assert(offsetof(UserRecord, baud) == 186);
static_assert(offsetof(UserRecord, call_date) == 192);
static_assert(offsetof(UserRecord, call_time) == 194);
static_assert(offsetof(UserRecord, keys) == 196);
static_assert(offsetof(UserRecord, up_kb) == 202);
static_assert(offsetof(UserRecord, down_kb) == 206);
static_assert(offsetof(UserRecord, down_today_kb) == 210);

// A callers-file record: the caller's UserRecord with node and speed filled
// in and the day's minutes and downloads reduced to this call.
using CallerRecord = UserRecord;

constexpr uint8_t user_hidden_flag = 0x10;

// The password field zeroed: it is read with the caller's record from the
// BBS's own files, which only their owner may read, and no report needs it,
// so nothing this program writes carries it.
inline void forget_password(UserRecord& rec) {
  for (uint8_t& b : rec.password) b = 0;
}

// A text field read only within its bounds, cut to at most `max_chars`;
// a field with no terminating zero ends at its last byte.
std::string field_text(const char* field, size_t field_size, size_t max_chars = SIZE_MAX);

}  // namespace tarvex

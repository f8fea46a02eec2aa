// The messenger database beside the same SQL run directly on SQLite (same file, WAL, the same
// tokenizer): 100,000 messages of one session inserted in transactions of 100, paging, a keyword
// search; an asynchronous read's round trip on the UI loop beside a direct query; and
// E2Ev2_DecCipheredMessage of 1 KiB beside bare EVP AES-256-GCM.
#include <openssl/evp.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/msgdb_conn.h"

namespace {

// Each messenger-database call has a counterpart beneath it, and main pairs the two by registered
// name for run_and_print_ratios. The insert benchmarks call open_fresh, which moves the one shared
// instance to a new database. The read benchmarks go through filled, which builds the 100,000 rows
// once and rebuilds them if the instance has since moved. The plain SQLite versions take the
// file's path from the instance and open a connection of their own. Asynchronous reads go through
// round_trips, which runs the message loop until a waiter has counted the answer.
constexpr int kMessages = 100000;
constexpr int kBatch = 100;
// Goes up with each open_fresh, so no two calls in a run sign in with the same jid.
int g_run = 0;

// The pointer returned is the shared instance, not a new object: pointers from earlier calls now
// act on the newly opened database too.
orva_data::IOrvaMessengerDB* open_fresh() {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  db->SignOff();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"bench" + std::to_wstring(++g_run) + L"@x";
  db->InitDBFile(info);
  return db;
}

orva_data::MessageDBRecordEx_s row(int i) {
  orva_data::MessageDBRecordEx_s m;
  m.messageId = L"m" + std::to_wstring(i);
  m.peerJid = L"peer@x";
  // The sum fits an int, but the product needs 64 bits: row(5) gets 1700000005000000. Each row is
  // one second later than the one before, so times are distinct and rise with i.
  m.messageTime = int64_t{1700000000 + i} * 1000000;
  m.body = L"message body number " + std::to_wstring(i) + L" with some words to index";
  return m;
}

// A database holding the messages (made once).
orva_data::IOrvaMessengerDB* filled() {
  static orva_data::IOrvaMessengerDB* db = nullptr;
  static std::string path;
  // An insert benchmark may have moved the instance since the last call; db alone would not show
  // it, because the pointer stays the same, so the path is compared.
  if (db == nullptr || Jvt::msgdb::path_for_tests() != path) {
    db = open_fresh();
    for (int i = 0; i < kMessages; i += kBatch) {
      // Lives for one pass of the outer loop, so 100 messages and their index rows share one
      // block, 1,000 blocks in all.
      Jvt::COrvaCurrMessengerDBTransactionBlock block;
      std::vector<orva_data::LocalSearchIndexRow_s> idx;
      for (int j = i; j < i + kBatch; ++j) {
        const auto m = row(j);
        db->AddMessage(m);
        idx.push_back({L"peer@x", m.messageId, L"peer@x", m.body, m.messageTime});
      }
      // Fills the index that both search benchmarks query. BM_MsgDbInsert makes no such call.
      db->AddMessagesToLocalSearchIndex(idx);
    }
    path = Jvt::msgdb::path_for_tests();
  }
  return db;
}

// Opening the database falls inside the timed loop, here as in BM_SqliteInsert, and is small
// beside 100,000 rows.
void BM_MsgDbInsert(benchmark::State& st) {
  for (auto _ : st) {
    orva_data::IOrvaMessengerDB* db = open_fresh();
    for (int i = 0; i < kMessages; i += kBatch) {
      Jvt::COrvaCurrMessengerDBTransactionBlock block;
      for (int j = i; j < i + kBatch; ++j) db->AddMessage(row(j));
    }
  }
}

void BM_SqliteInsert(benchmark::State& st) {
  for (auto _ : st) {
    // Called only for its effect: it leaves a new file with the msg table, which the INSERT below
    // needs and nothing here creates. The instance is then signed off before this connection
    // writes to the file.
    open_fresh();
    const std::string path = Jvt::msgdb::path_for_tests();
    Jvt::msgdb::instance()->SignOff();
    jvt_msgdb::conn c;
    c.open(path, false);
    // In WAL mode, NORMAL leaves the sync to checkpoints instead of doing one at each commit.
    c.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    for (int i = 0; i < kMessages; i += kBatch) {
      // Takes the write lock at once, not at the first INSERT.
      c.exec("BEGIN IMMEDIATE");
      for (int j = i; j < i + kBatch; ++j) {
        const auto m = row(j);
        const std::string body = Jvt::WideToUTF8(m.body.view()).str();
        // The temporary blob vector lives to the end of the full expression, so it outlasts run().
        jvt_msgdb::q(c, "INSERT INTO msg(mid, session, time, stime, data) VALUES(?1, ?2, ?3, ?4, ?5)")
            .bind(1, m.messageId).bind(2, m.peerJid).bind(3, m.messageTime).bind(4, m.serverTime)
            .bind_blob(5, std::vector<uint8_t>(body.begin(), body.end())).run();
      }
      c.exec("COMMIT");
    }
  }
}

void BM_MsgDbPaging(benchmark::State& st) {
  orva_data::IOrvaMessengerDB* db = filled();
  // In seconds, while messageTime is a million times finer. The newest row is at 1700099999, so
  // this start lies one second past it.
  int64_t start = 1700000000 + kMessages;
  for (auto _ : st) {
    std::vector<orva_data::MessageDBRecordEx_s> rows;
    db->QueryMessages(L"peer@x", &rows, start, 50);
    // The front row's time, cut back to seconds, is where the next page starts. An empty page
    // means the history is used up, and paging begins again at the newest end.
    start = rows.empty() ? 1700000000 + kMessages : rows.front().messageTime / 1000000;
  }
}

void BM_SqlitePaging(benchmark::State& st) {
  // Called for its effect: the file at path_for_tests then holds the rows.
  filled();
  jvt_msgdb::conn c;
  c.open(Jvt::msgdb::path_for_tests(), true);
  int64_t start = int64_t{1700000000 + kMessages} * 1000000;
  for (auto _ : st) {
    // The strict < keeps the boundary row from coming twice: the first page holds rows 99999 to
    // 99950, the next starts at 99949. After 2,000 full pages one comes back empty.
    jvt_msgdb::q s(c, "SELECT data, time FROM msg WHERE session = ?1 AND time < ?2 ORDER BY time DESC, rowid DESC LIMIT 50");
    s.bind(1, std::string_view("peer@x")).bind(2, start);
    int64_t oldest = 0;
    while (s.step()) {
      benchmark::DoNotOptimize(s.blob(0));
      // Rows come newest first, so the last one stepped leaves the oldest time here; 0 is left
      // only by an empty page.
      oldest = s.i64(1);
    }
    start = oldest == 0 ? int64_t{1700000000 + kMessages} * 1000000 : oldest;
  }
}

// Every callback just raises done. It is a plain int with no lock, so answers must arrive on the
// thread that runs the loop.
struct waiter : orva_data::IAsyncReadMsgDataCallBack, orva_data::ISearchMessageIndexCallBack {
  int done = 0;
  int OnQueryMessages(const Jvt::CStringW&, int, orva_data::MessageSessionResult*) override { return ++done; }
  int OnQueryMessagesExtraData(const Jvt::CStringW&, int, orva_data::MessageExtraDataMap*) override { return ++done; }
  int OnSearchMessageIndexResult(const Jvt::CStringW&, std::vector<orva_data::MessageIndexHit_s>*,
                                 orva_data::MessageSessionResult*) override {
    return ++done;
  }
};

// Starts one asynchronous read per iteration and runs the loop until it answered.
template <class Start>
void round_trips(benchmark::State& st, Start start) {
  orva_data::IOrvaMessengerDB* db = filled();
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  waiter w;
  for (auto _ : st) {
    Jvt::CStringW id;
    // Worked out before the read starts, so an answer given inside start is counted too and the
    // loop is then not run at all. Each read must answer, or the wait does not end.
    const int want = w.done + 1;
    start(db, &w, &id);
    while (w.done < want) loop->RunOnce(10);
  }
}

void BM_MsgDbSearch(benchmark::State& st) {
  round_trips(st, [](orva_data::IOrvaMessengerDB* db, waiter* w, Jvt::CStringW* id) {
    db->SearchMessageIndex({L"", L"", L"number 4242"}, id, w);
  });
}

void BM_SqliteSearch(benchmark::State& st) {
  filled();
  jvt_msgdb::conn c;
  c.open(Jvt::msgdb::path_for_tests(), true);
  for (auto _ : st) {
    jvt_msgdb::q s(c, "SELECT d.session, d.mid, offsets(search_fts), search_fts.body FROM search_fts"
                       " JOIN search_doc d ON d.docid = search_fts.docid WHERE search_fts MATCH ?1");
    // Both words must match, each as a prefix. If numbers are indexed whole, 4242* finds row 4242
    // and rows 42420 to 42429, 11 in all.
    s.bind(1, std::string_view("\"number*\" \"4242*\""));
    while (s.step()) benchmark::DoNotOptimize(s.text(2));
  }
}

void BM_MsgDbAsyncRead(benchmark::State& st) {
  round_trips(st, [](orva_data::IOrvaMessengerDB* db, waiter* w, Jvt::CStringW* id) {
    // Same session, start and count as BM_MsgDbDirectRead, so the pair differs in the way the read
    // is made, not in what is asked for.
    db->AsyncQueryMessagesCtx(L"peer@x", 0, 50, w, id);
  });
}

void BM_MsgDbDirectRead(benchmark::State& st) {
  orva_data::IOrvaMessengerDB* db = filled();
  for (auto _ : st) {
    std::vector<orva_data::MessageDBRecordEx_s> rows;
    db->QueryMessages(L"peer@x", &rows, 0, 50);
    benchmark::DoNotOptimize(rows);
  }
}

void BM_DecCipheredMessage(benchmark::State& st) {
  Jvt::IOrvaCryptoUtil* cu = Jvt::GetOrvaCryptoUtil();
  Jvt::CipheredMessageContext ctx;
  cu->GenerateAES256Key(&ctx.key);
  ctx.senderJid = "a@x";
  ctx.keyId = "k";
  ctx.threadId = "t";
  Jvt::CipherBlock b;
  b.text = std::string(1024, 'x');
  cu->E2Ev2_EncCipheredMessage(ctx, &b);
  for (auto _ : st) {
    // Decoding writes into the block, so each pass works on a copy and b keeps the encrypted form.
    // The copy and the emptying are timed as well.
    Jvt::CipherBlock d = b;
    d.text.Empty();
    benchmark::DoNotOptimize(cu->E2Ev2_DecCipheredMessage(ctx, &d));
  }
}

void BM_EvpGcmDecrypt(benchmark::State& st) {
  unsigned char key[32] = {1}, iv[12] = {2}, tag[16];
  std::vector<unsigned char> plain(1024, 'x'), ct(1024), out(1024);
  int len = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
  EVP_EncryptUpdate(c, ct.data(), &len, plain.data(), 1024);
  // GCM's final step puts out no bytes, so tag is only a valid pointer here. The real tag is
  // fetched by the next call, which must follow the final step.
  EVP_EncryptFinal_ex(c, tag, &len);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
  for (auto _ : st) {
    // Key and IV are set again on every pass, so the key set-up is part of the measured time.
    EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_DecryptUpdate(c, out.data(), &len, ct.data(), 1024);
    // The expected tag must be in place before the final call, which succeeds only if it matches.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag);
    benchmark::DoNotOptimize(EVP_DecryptFinal_ex(c, out.data() + len, &len));
  }
  EVP_CIPHER_CTX_free(c);
}

}  // namespace

// One iteration already inserts all the rows. Iterations(1) and UseRealTime add "/iterations:1"
// and "/real_time" to the name, and the strings in main must carry the same endings.
BENCHMARK(BM_MsgDbInsert)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgDbPaging)->UseRealTime();
BENCHMARK(BM_SqlitePaging)->UseRealTime();
BENCHMARK(BM_MsgDbSearch)->UseRealTime();
BENCHMARK(BM_SqliteSearch)->UseRealTime();
BENCHMARK(BM_MsgDbAsyncRead)->UseRealTime();
BENCHMARK(BM_MsgDbDirectRead)->UseRealTime();
BENCHMARK(BM_DecCipheredMessage)->UseRealTime();
BENCHMARK(BM_EvpGcmDecrypt)->UseRealTime();

int main(int argc, char** argv) {
  // Each entry is a label and two full benchmark names. The async read is set against the
  // messenger's own direct read, not plain SQLite.
  return bench::run_and_print_ratios(argc, argv,
                                     {{"100,000 inserts in blocks of 100", "BM_MsgDbInsert/iterations:1/real_time", "BM_SqliteInsert/iterations:1/real_time"},
                                      {"paging 50", "BM_MsgDbPaging/real_time", "BM_SqlitePaging/real_time"},
                                      {"keyword search (async, on the loop)", "BM_MsgDbSearch/real_time", "BM_SqliteSearch/real_time"},
                                      {"async read of 50 vs direct", "BM_MsgDbAsyncRead/real_time", "BM_MsgDbDirectRead/real_time"},
                                      {"V2 message decode 1 KiB", "BM_DecCipheredMessage/real_time", "BM_EvpGcmDecrypt/real_time"}},
                                     "host library");
}

// The exact answer bytes of the pairwise, store-opening and diagnostics commands, run through the
// command table: two parties open their stores, make identities, establish a session, exchange
// messages and change trust; the store is closed for the first steps. Random values (keys,
// handles, ciphertexts, ids, times) are captured from the answer that first shows them; the
// expected answers name them as $name, and every answer is compared byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/links/link_opener.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace tessarin::app {
namespace {

class NoLinks final : public platform::LinkOpener {
 public:
  // Fails each call, so a command that tries to open a link gets an error answer and no browser
  // starts.
  Status open(std::string_view) override { return fail("no links in tests"); }
};

// One side of the conversation, with a state, a credential store and an application of its own.
// Alice and bob therefore share nothing in memory: what one knows of the other has to arrive
// through the arguments of a step, as a captured key, handle or ciphertext.
struct Party {
  ManagedState state;
  testing::FakeApp app;
  platform::MemoryCredentialStore credentials;
  NoLinks links;
  // Built from the two members above, and env below from state, app and this one. Members are
  // initialised in the order they are declared, so moving one of these lines up would hand over an
  // object that does not exist yet.
  PlatformServices services{credentials, links};
  CommandEnv env{state, app, services};
};

// One row of the script: a command run by one party and the exact text it must answer. The names
// in args are filled in before the command runs, those in answer after this row's captures are
// taken, so a row may capture a value and name it in its own expected answer, but not in its own
// args.
struct Step {
  char who;  // 'a' or 'b'
  std::string_view command;
  std::string args;  // $name is replaced by a captured value
  // JSON text for a success, or ERR: followed by the error text for a failure. No JSON text starts
  // with ERR:, so a failure cannot pass for a success.
  std::string answer;
  // "name=/json/pointer": the value there is captured as $name before the answer is compared.
  std::vector<std::string_view> captures = {};
};

// Carries the random values from the answer that first shows them to the later rows that name
// them. The state is shared by both parties, which is how bob's rows can use the keys and
// ciphertexts of alice.
class Answers {
 public:
  // The value is kept as JSON text, quotes included for a string, because it is written into other
  // JSON text as it stands. A number keeps its type this way: with regA captured as 1234,
  // "registrationId":"$regA" becomes "registrationId":1234.
  std::map<std::string, std::string> vars;  // name -> JSON text of the value

  // Every quoted "$name" in the text becomes the value's JSON text.
  std::string substitute(std::string text) const {
    for (const auto& [name, value] : vars) {
      // The token takes in both quotes, so a name that begins another name does not match inside
      // it: "$m1" is not found in "$m10". The quotes go away with the name, and the value brings
      // its own if it is a string.
      const std::string token = "\"$" + name + "\"";
      // The search goes on behind the text just written in. Starting again at the same place would
      // loop for ever on a value that contained its own token.
      for (std::size_t at = text.find(token); at != std::string::npos;
           at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    }
    // A name that has no value yet stays in the text as it was written. In an expected answer this
    // shows up as a mismatch with the name still readable.
    return text;
  }

  // Keeps the values this answer shows under the names of its captures, and gives the answer as
  // JSON text.
  std::string captured(const json::Ordered& answer, const std::vector<std::string_view>& captures) {
    // Captures run before the comparison, so the fields captured by a row match themselves in that
    // row. What is really checked there is the rest of the answer: its keys, their order and the
    // fixed values. The captured value itself is tested by the later rows that name it.
    for (std::string_view capture : captures) {
      // Splits at the first equals sign: "idA=/identityPublicB64" gives the name idA and the
      // pointer /identityPublicB64. For "m1=" the pointer is empty, which in JSON Pointer means
      // the whole document; crypto_encrypt needs that, as its answer is a bare string with no
      // field to point at.
      const std::size_t eq = capture.find('=');
      const std::string name(capture.substr(0, eq));
      const json::Ordered::json_pointer pointer{std::string(capture.substr(eq + 1))};
      // Capturing a name a second time replaces its value for the rows that follow. The script
      // uses a new name for each capture, so t1 to t4 stay distinct names even where the times are
      // equal.
      vars[name] = json::dump(answer.at(pointer));
    }
    // The text is made from the ordered JSON type, so the order of the keys is part of what the
    // test compares.
    return json::dump(answer);
  }
};

// Runs a command through its table row directly, without the dispatcher or a respond callback: the
// answer is the return value, on the calling thread. That suits the commands of this script, which
// answer before they return. An unknown command or unreadable arguments come back as a failure,
// which then differs from the expected answer and is reported with its row.
CommandAnswer run(Party& party, std::string_view command, const std::string& args_text) {
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) return fail("no command " + std::string(command));
  auto parsed = json::parse(args_text);
  if (!parsed.ok()) return fail("bad test JSON: " + args_text);
  // The final false says that the arguments came as JSON and not as raw bytes; with true, a
  // command that needs a key would refuse the call.
  return spec->run(party.env, CommandArgs{std::string(command), std::move(parsed).value(), false});
}

// A key nobody holds: 32 bytes of 0x11, and of 0x22.
constexpr std::string_view kCarolKey1 = "ERERERERERERERERERERERERERERERERERERERERERE=";
// Differs from the first key so that trusting carol a second time replaces the stored identity,
// which the lookup after it shows.
constexpr std::string_view kCarolKey2 = "IiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiI=";

// The rows are one story and not separate cases: nearly every block needs what earlier ones left
// behind, such as the open stores, the identities, the two session handles and carol's trust
// record. Insert a row where its effect on later counts is wanted; another session for alice
// before the second crypto_ping, for instance, would change its sessionCount of 1.
TEST(CommandAnswers, PairwiseStoreAndDiagnosticsAnswersKeepTheirBytes) {
  // Declared before the parties and so destroyed after them; the directory holding their stores is
  // still there while their states are torn down.
  testing::TempDir dir;
  // Points LOCALAPPDATA into the temporary directory, so that code which looks up the user's data
  // folder during the test lands there and not in the real profile.
  testing::ScopedEnv appdata("LOCALAPPDATA", dir.path().string());
  Party alice;
  Party bob;
  Answers answers;
  // The path goes through json::dump because substitute writes values in unchanged. A Windows path
  // such as C:\t\a has to appear as "C:\\t\\a" both in the request and in the expected rootPath.
  answers.vars["rootA"] = json::dump(json::Ordered((dir.path() / "a").string()));
  answers.vars["rootB"] = json::dump(json::Ordered((dir.path() / "b").string()));
  // Carol is no party and makes no identity, so there is no answer to capture her keys from; they
  // are set up front.
  answers.vars["carol1"] = json::dump(json::Ordered(std::string(kCarolKey1)));
  answers.vars["carol2"] = json::dump(json::Ordered(std::string(kCarolKey2)));
  // Expected from the commands that need the store while it is still closed. The rows that use it
  // also fix which check comes first: crypto_establish_session names a missing identity and an
  // unusable bundle, yet answers with the store error, while crypto_encrypt looks for the session
  // first.
  const std::string closed = "ERR:local store not initialized";

  // Some answers follow from counts and order. A new identity has one one-time prekey, id 1; a
  // batch of 2 adds ids 2 and 3, hence unusedCount 3. Advancing the watermark to 50 and then to 7
  // answers 50 both times, as it does not go back. Generating an identity again returns the same
  // keys, and opening a ciphertext again gives the same text. Trusting carol without a deviceId
  // clears the earlier c-dev to null. Wiping bob's store empties his session list, but his
  // identity can still be exported until the identities are cleared.
  const std::vector<Step> steps = {
      // Nothing is open yet.
      {'a', "crypto_ping", R"({"request":{"nonce":"n1"}})",
       R"({"ok":true,"nonce":"n1","identityCount":0,"sessionCount":0,"localStoreReady":false,"engine":"tessarin-spike-x3dh-aesgcm-v1"})"},
      {'a', "crypto_list_sessions", "{}", closed},
      {'a', "crypto_drop_session", R"({"sessionHandle":"s"})", closed},
      {'a', "crypto_drop_peer_sessions", R"({"peerUserId":"p"})", closed},
      {'a', "crypto_peer_identity_lookup", R"({"peerUserId":"p"})", closed},
      {'a', "crypto_peer_identity_trust",
       R"({"request":{"peerUserId":"p","identityPublicB64":"$carol1"}})", closed},
      {'a', "crypto_peer_identity_accept_change", R"({"peerUserId":"p"})", closed},
      {'a', "crypto_peer_identity_reject_change", R"({"peerUserId":"p"})", closed},
      {'a', "local_store_wipe", R"({"request":{}})", closed},
      {'a', "crypto_establish_session",
       R"({"request":{"localHandle":"id_local","remoteBundle":{"identityPublicB64":"x","signedPrekeyPublicB64":"x"},"initiator":true,"peerUserId":"p"}})",
       closed},
      {'a', "crypto_unused_opk_count", R"({"handle":"id_local"})",
       "ERR:identity not found: id_local"},
      {'a', "crypto_export_public_bundle", R"({"handle":"id_local"})",
       "ERR:identity not found: id_local"},
      {'a', "crypto_export_upload_bundle", R"({"handle":"id_local"})",
       "ERR:identity not found: id_local"},
      {'a', "crypto_generate_opk_batch", R"({"request":{"handle":"id_local","count":1}})",
       "ERR:identity not found: id_local"},
      {'a', "crypto_advance_opk_watermark", R"({"request":{"handle":"id_local","nextKeyId":3}})",
       "ERR:identity not found: id_local"},
      {'a', "crypto_clear_identity", R"({"handle":"id_local"})", "false"},
      {'a', "crypto_clear_all_identities", "{}", "null"},
      {'a', "crypto_encrypt", R"({"sessionHandle":"s","plaintext":"x"})",
       "ERR:session not found: s"},
      {'a', "crypto_decrypt", R"({"sessionHandle":"s","ciphertextB64":"AAAA"})", closed},
      {'a', "crypto_seal_message", R"({"request":{"sessionHandle":"s","plaintext":"x"}})",
       "ERR:session not found: s"},
      {'a', "crypto_open_message", R"({"request":{"sessionHandle":"s","ciphertextB64":"AAAA"}})",
       closed},
      {'a', "crypto_encrypt", R"({"plaintext":"x"})",
       "ERR:invalid args `sessionHandle` for command `crypto_encrypt`: command crypto_encrypt "
       "missing required key sessionHandle"},
      {'a', "local_store_init", "{}",
       "ERR:invalid args `request` for command `local_store_init`: command local_store_init "
       "missing required key request"},
      // Open, and open again.
      {'a', "local_store_init", R"({"request":{"rootPath":"$rootA"}})",
       R"({"ok":true,"rootPath":"$rootA","dekReady":true,"alreadyReady":false,"sessions":[]})"},
      {'a', "local_store_init", R"({"request":{"rootPath":"$rootA"}})",
       R"({"ok":true,"rootPath":"$rootA","dekReady":true,"alreadyReady":true,"sessions":[]})"},
      {'b', "local_store_init", R"({"request":{"rootPath":"$rootB"}})",
       R"({"ok":true,"rootPath":"$rootB","dekReady":true,"alreadyReady":false,"sessions":[]})"},
      // Identities.
      {'a',
       "crypto_generate_identity",
       "{}",
       R"({"handle":"id_local","identityPublicB64":"$idA","signedPrekeyPublicB64":"$spkA","oneTimePrekeyPublicB64":"$opkA0","registrationId":"$regA","signedPrekeyId":1})",
       {"idA=/identityPublicB64", "spkA=/signedPrekeyPublicB64", "opkA0=/oneTimePrekeyPublicB64",
        "regA=/registrationId"}},
      {'a', "crypto_generate_identity", "{}",
       R"({"handle":"id_local","identityPublicB64":"$idA","signedPrekeyPublicB64":"$spkA","oneTimePrekeyPublicB64":"$opkA0","registrationId":"$regA","signedPrekeyId":1})"},
      {'a',
       "crypto_generate_opk_batch",
       R"({"request":{"handle":"id_local","count":2}})",
       R"({"oneTimePreKeys":[{"keyId":2,"publicKey":"$opkA1"},{"keyId":3,"publicKey":"$opkA2"}],"unusedCount":3})",
       {"opkA1=/oneTimePreKeys/0/publicKey", "opkA2=/oneTimePreKeys/1/publicKey"}},
      {'a', "crypto_generate_opk_batch", R"({"request":{"handle":"nobody","count":2}})",
       "ERR:identity not found: nobody"},
      {'a', "crypto_advance_opk_watermark", R"({"request":{"handle":"id_local","nextKeyId":50}})",
       "50"},
      {'a', "crypto_advance_opk_watermark", R"({"request":{"handle":"id_local","nextKeyId":7}})",
       "50"},
      {'a', "crypto_unused_opk_count", R"({"handle":"id_local"})", "3"},
      {'a', "crypto_export_public_bundle", R"({"handle":"id_local"})",
       R"({"identityPublicB64":"$idA","signedPrekeyPublicB64":"$spkA","oneTimePrekeyPublicB64":"$opkA0"})"},
      {'a',
       "crypto_export_upload_bundle",
       R"({"handle":"id_local"})",
       R"({"identityKey":"$idA","registrationId":"$regA","signedPreKey":{"keyId":1,"publicKey":"$spkA","signature":"$sigA"},"oneTimePreKeys":[{"keyId":1,"publicKey":"$opkA0"},{"keyId":2,"publicKey":"$opkA1"},{"keyId":3,"publicKey":"$opkA2"}]})",
       {"sigA=/signedPreKey/signature"}},
      {'b',
       "crypto_generate_identity",
       "{}",
       R"({"handle":"id_local","identityPublicB64":"$idB","signedPrekeyPublicB64":"$spkB","oneTimePrekeyPublicB64":"$opkB0","registrationId":"$regB","signedPrekeyId":1})",
       {"idB=/identityPublicB64", "spkB=/signedPrekeyPublicB64", "opkB0=/oneTimePrekeyPublicB64",
        "regB=/registrationId"}},
      {'b',
       "crypto_generate_opk_batch",
       R"({"request":{"handle":"id_local","count":1}})",
       R"({"oneTimePreKeys":[{"keyId":2,"publicKey":"$opkB1"}],"unusedCount":2})",
       {"opkB1=/oneTimePreKeys/0/publicKey"}},
      {'b', "crypto_export_public_bundle", R"({"handle":"id_local"})",
       R"({"identityPublicB64":"$idB","signedPrekeyPublicB64":"$spkB","oneTimePrekeyPublicB64":"$opkB0"})"},
      // A session from alice to bob.
      {'a',
       "crypto_establish_session",
       R"({"request":{"localHandle":"id_local","remoteBundle":{"identityPublicB64":"$idB","signedPrekeyPublicB64":"$spkB","oneTimePrekeyPublicB64":"$opkB1"},"initiator":true,"peerUserId":"bob","peerDeviceId":"b-dev"}})",
       R"({"sessionHandle":"$sA","ephemeralPublicB64":"$ekA","peerIdentityPublicB64":"$idB","tofuStatus":"tofu_first"})",
       {"sA=/sessionHandle", "ekA=/ephemeralPublicB64"}},
      {'b',
       "crypto_establish_session",
       R"({"request":{"localHandle":"id_local","remoteBundle":{"identityPublicB64":"x","signedPrekeyPublicB64":"x"},"initiator":false,"remoteIdentityPublicB64":"$idA","remoteEkPublicB64":"$ekA","remoteOpkPublicB64":"$opkB1","peerUserId":"alice","peerDeviceId":"a-dev"}})",
       R"({"sessionHandle":"$sB","ephemeralPublicB64":null,"peerIdentityPublicB64":"$idA","tofuStatus":"tofu_first"})",
       {"sB=/sessionHandle"}},
      {'a',
       "crypto_encrypt",
       R"({"sessionHandle":"$sA","plaintext":"hello"})",
       R"("$m1")",
       {"m1="}},
      {'b', "crypto_decrypt", R"({"sessionHandle":"$sB","ciphertextB64":"$m1"})", R"("hello")"},
      {'b', "crypto_decrypt", R"({"sessionHandle":"$sB","ciphertextB64":"$m1"})", R"("hello")"},
      {'a',
       "crypto_seal_message",
       R"({"request":{"sessionHandle":"$sA","plaintext":"h\u00e9"}})",
       R"({"ciphertextB64":"$m2"})",
       {"m2=/ciphertextB64"}},
      {'b', "crypto_open_message",
       R"({"request":{"sessionHandle":"$sB","ciphertextB64":"$m2","peerUserId":"alice","claimedIdentityPublicB64":"$idA"}})",
       R"({"status":"ok","plaintext":"hé","peerUserId":"alice","storedIdentityPublicB64":null,"newIdentityPublicB64":null})"},
      {'b', "crypto_open_message", R"({"request":{"sessionHandle":"$sB","ciphertextB64":"$m2"}})",
       R"({"status":"ok","plaintext":"hé","peerUserId":"alice","storedIdentityPublicB64":null,"newIdentityPublicB64":null})"},
      {'a',
       "crypto_seal_message",
       R"({"request":{"sessionHandle":"$sA","plaintext":"3"}})",
       R"({"ciphertextB64":"$m3"})",
       {"m3=/ciphertextB64"}},
      {'b', "crypto_open_message",
       R"({"request":{"sessionHandle":"$sB","ciphertextB64":"$m3","claimedIdentityPublicB64":"$carol1"}})",
       "ERR:claimed identity does not match session-bound peer identity"},
      {'a', "crypto_list_sessions", "{}",
       R"([{"handle":"$sA","peerUserId":"bob","peerDeviceId":"b-dev","persistKey":"bob__b-dev"}])"},
      {'b', "crypto_list_sessions", "{}",
       R"([{"handle":"$sB","peerUserId":"alice","peerDeviceId":"a-dev","persistKey":"alice__a-dev"}])"},
      {'b', "local_store_init", R"({"request":{"rootPath":"$rootB"}})",
       R"({"ok":true,"rootPath":"$rootB","dekReady":true,"alreadyReady":true,"sessions":[{"handle":"$sB","peerUserId":"alice","peerDeviceId":"a-dev","persistKey":"alice__a-dev"}]})"},
      // Trust records.
      {'b', "crypto_peer_identity_lookup", R"({"peerUserId":"alice"})",
       R"({"status":"trusted","record":{"peerUserId":"alice","identityPublicB64":"$idA","deviceId":"a-dev","trusted":true,"safetyAckedAt":null,"pendingIdentityPublicB64":null}})"},
      {'a', "crypto_peer_identity_lookup", R"({"peerUserId":"carol"})",
       R"({"status":"unknown","record":null})"},
      {'a',
       "crypto_peer_identity_trust",
       R"({"request":{"peerUserId":"carol","identityPublicB64":"$carol1","deviceId":"c-dev"}})",
       R"({"peerUserId":"carol","identityPublicB64":"$carol1","deviceId":"c-dev","trusted":true,"safetyAckedAt":"$t1","pendingIdentityPublicB64":null})",
       {"t1=/safetyAckedAt"}},
      {'a',
       "crypto_peer_identity_trust",
       R"({"request":{"peerUserId":"carol","identityPublicB64":"$carol2"}})",
       R"({"peerUserId":"carol","identityPublicB64":"$carol2","deviceId":null,"trusted":true,"safetyAckedAt":"$t2","pendingIdentityPublicB64":null})",
       {"t2=/safetyAckedAt"}},
      {'a', "crypto_peer_identity_lookup", R"({"peerUserId":"carol"})",
       R"({"status":"trusted","record":{"peerUserId":"carol","identityPublicB64":"$carol2","deviceId":null,"trusted":true,"safetyAckedAt":"$t2","pendingIdentityPublicB64":null}})"},
      {'a', "crypto_peer_identity_reject_change", R"({"peerUserId":"carol"})",
       R"({"peerUserId":"carol","identityPublicB64":"$carol2","deviceId":null,"trusted":true,"safetyAckedAt":"$t2","pendingIdentityPublicB64":null})"},
      {'a', "crypto_peer_identity_reject_change", R"({"peerUserId":"dave"})",
       "ERR:local store error: no peer record for dave"},
      {'a', "crypto_peer_identity_accept_change", R"({"peerUserId":"carol"})",
       "ERR:local store error: no pending identity change"},
      {'a', "crypto_peer_identity_accept_change", R"({"peerUserId":"dave"})",
       "ERR:local store error: no peer record for dave"},
      {'a',
       "crypto_peer_identity_trust",
       R"({"request":{"peerUserId":"carol","identityPublicB64":"$carol2"}})",
       R"({"peerUserId":"carol","identityPublicB64":"$carol2","deviceId":null,"trusted":true,"safetyAckedAt":"$t3","pendingIdentityPublicB64":null})",
       {"t3=/safetyAckedAt"}},
      {'a', "crypto_peer_identity_accept_change", R"({"peerUserId":"carol"})",
       "ERR:local store error: no pending identity change"},
      {'a',
       "crypto_peer_identity_trust",
       R"({"request":{"peerUserId":"carol","identityPublicB64":"not a key"}})",
       R"({"peerUserId":"carol","identityPublicB64":"not a key","deviceId":null,"trusted":true,"safetyAckedAt":"$t4","pendingIdentityPublicB64":null})",
       {"t4=/safetyAckedAt"}},
      // Diagnostics.
      {'a', "crypto_ping", R"({"request":{"nonce":"n2"}})",
       R"({"ok":true,"nonce":"n2","identityCount":1,"sessionCount":1,"localStoreReady":true,"engine":"tessarin-spike-x3dh-aesgcm-v1"})"},
      {'a', "crypto_spike_roundtrip", R"({"plaintext":"h\u00e9llo"})",
       R"({"ok":true,"plaintextOut":"héllo","note":"Round trip through a fresh X3DH session and the AES-256-GCM ratchet; the private keys never left the native engine (tessarin-spike-x3dh-aesgcm-v1)."})"},
      {'a', "crypto_offline_roundtrip_demo", R"({"plaintext":"offline"})",
       R"({"plaintextOut":"offline","identityChangeBlocks":true,"localMessages":1})"},
      {'a', "crypto_spike_roundtrip", "{}",
       "ERR:invalid args `plaintext` for command `crypto_spike_roundtrip`: command "
       "crypto_spike_roundtrip missing required key plaintext"},
      // Removal and wiping.
      {'a', "crypto_drop_session", R"({"sessionHandle":"nothing"})", "false"},
      {'a', "crypto_drop_session", R"({"sessionHandle":"$sA"})", "true"},
      {'b', "crypto_drop_peer_sessions", R"({"peerUserId":"nobody"})", "0"},
      {'b', "crypto_drop_peer_sessions", R"({"peerUserId":"alice"})", "1"},
      {'b', "local_store_wipe", R"({"request":{"deleteDek":true}})", "null"},
      {'b', "crypto_list_sessions", "{}", "[]"},
      {'b', "crypto_export_public_bundle", R"({"handle":"id_local"})",
       R"({"identityPublicB64":"$idB","signedPrekeyPublicB64":"$spkB","oneTimePrekeyPublicB64":"$opkB0"})"},
      {'a', "crypto_clear_identity", R"({"handle":"nobody"})", "false"},
      {'a', "crypto_clear_identity", R"({"handle":"id_local"})", "true"},
      {'a', "crypto_export_public_bundle", R"({"handle":"id_local"})",
       "ERR:identity not found: id_local"},
      {'b', "crypto_clear_all_identities", "{}", "null"},
      {'b', "local_store_wipe", R"({"request":{}})", "null"},
  };

  // A mismatch is reported and the loop goes on, so one wrong row can bring down later rows that
  // depend on it. The first failure reported is the one to look at.
  for (const Step& step : steps) {
    // Anything other than 'a' picks bob, so a mistyped letter in a row runs its command as bob.
    Party& party = step.who == 'a' ? alice : bob;
    // Filled in before the command runs, with the values captured by earlier rows. A row that
    // needs a value must therefore stand below the row that captures it.
    const std::string args = answers.substitute(step.args);
    CommandAnswer answer = run(party, step.command, args);
    // The captures have to be taken before the expected answer is filled in below, since a row may
    // name a value it has just captured. A failed answer captures nothing: its names stay unset,
    // and the rows that use them fail as well.
    const std::string got =
        answer.ok() ? answers.captured(answer.value(), step.captures) : "ERR:" + answer.error();
    // The expected answer with the captured values written in (not the answer with its values
    // written as names: two times taken within one clock tick are equal, and a name would then
    // stand for either).
    EXPECT_EQ(got, answers.substitute(step.answer))
        << step.who << " " << step.command << " " << step.args;
  }
}

}  // namespace
}  // namespace tessarin::app

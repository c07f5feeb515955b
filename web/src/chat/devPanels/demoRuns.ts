// The runs of the store and crypto demo panels: each appends its lines as it goes and prints a
// failure as a line instead of throwing.
import {
  describeError,
  ensureLocalStore,
  generateIdentity,
  localStoreListMessages,
  localStorePutMessage,
  offlineRoundtripDemo,
  ping,
  spikeRoundtrip,
} from '../../native';
import type { IdentityChangeDetails } from '../SafetyNumberDialog';

export type AppendLine = (line: string) => void;

export const DEMO_CONVERSATION_ID = 'demo-conv';
export const DEMO_PEER: IdentityChangeDetails = Object.freeze({
  peerUserId: 'alice-user',
  peerLabel: 'Demo peer (Alice)',
  storedIdentityPublicB64: 'previous-tofu-key',
  newIdentityPublicB64: 'new-device-key',
});
export const STORE_DEMO_GREETING = 'hello from the session store demo';
export const SPIKE_PLAINTEXT = 'hello from tessarin spike';

export async function runCryptoDemo(append: AppendLine, now: () => number = Date.now): Promise<void> {
  try {
    const pong = await ping(`n-${String(now())}`);
    append(`ping ok engine=${pong.engine} identities=${String(pong.identityCount)}`);
    const identity = await generateIdentity();
    append(`identity handle=${identity.handle}`);
    append(`  pub=${identity.identityPublicB64.slice(0, 24)}…`);
    append('  (private key NOT returned — check response has no secret fields)');
    const roundtrip = await spikeRoundtrip(SPIKE_PLAINTEXT);
    append(`roundtrip ok=${String(roundtrip.ok)} out=${JSON.stringify(roundtrip.plaintextOut)}`);
    append(roundtrip.note);
  } catch (reason) {
    append(`error: ${describeError(reason)}`);
  }
}

/** `showIdentityChange` opens the safety-number dialog for the demo peer. */
export async function runStoreDemo(
  append: AppendLine,
  showIdentityChange: (details: IdentityChangeDetails) => void,
  now: () => number = Date.now,
): Promise<void> {
  try {
    const store = await ensureLocalStore();
    append(`local store ready dek=${String(store.dekReady)} root=${store.rootPath || '?'}`);
    const pong = await ping(`n-${String(now())}`);
    // an older engine answers without a session count
    // eslint-disable-next-line @typescript-eslint/no-unnecessary-condition
    const sessions = pong.sessionCount ?? 0;
    append(
      `ping engine=${pong.engine} identities=${String(pong.identityCount)} sessions=${String(sessions)} store=${String(pong.localStoreReady)}`,
    );
    const demo = await offlineRoundtripDemo(STORE_DEMO_GREETING);
    append(`offline roundtrip plaintext=${JSON.stringify(demo.plaintextOut)}`);
    append(`identityChangeBlocks=${String(demo.identityChangeBlocks)} localMessages=${String(demo.localMessages)}`);
    if (demo.identityChangeBlocks) {
      showIdentityChange(DEMO_PEER);
      append('Identity change modal shown — accept/reject call real TOFU commands.');
    }
    const at = now();
    await localStorePutMessage({
      id: `demo-${String(at)}`,
      conversationId: DEMO_CONVERSATION_ID,
      serverTs: at,
      sendState: 'sent',
      peerUserId: DEMO_PEER.peerUserId,
      payload: demo.plaintextOut,
    });
    const listed = await localStoreListMessages(DEMO_CONVERSATION_ID);
    append(`local store listed ${String(listed.length)} message(s) for ${DEMO_CONVERSATION_ID}`);
  } catch (reason) {
    append(`error: ${describeError(reason)}`);
  }
}

// What the call controller hears of the rest of a signed-in session: the account and the
// connection as its environment, the peers' presence, the realtime call and message frames,
// the native call events and the sign-out broadcast.
import { BEFORE_LOGOUT_EVENT, type BeforeLogoutDetail } from '../auth/beforeLogout';
import type { AuthStore } from '../auth/authStore';
import type { CallController, CallEnvironment } from '../calls/callController';
import { callSessionsOf } from '../calls/callSessions';
import type { ChatSession } from '../chat/chatSession';
import { CALL_EVENT, type NativeCallEvent } from '../native/calls';
import { listen } from '../platform/bridge';
import type { RealtimeHub, RealtimeSnapshot } from '../realtime/realtimeHub';

const sameEnvironment = (a: CallEnvironment, b: CallEnvironment) =>
  (Object.keys(a) as (keyof CallEnvironment)[]).every((key) => Object.is(a[key], b[key]));

/** Starts feeding `controller`; answers the function that stops it. */
export function wireCalls(controller: CallController, auth: AuthStore, realtime: RealtimeHub, chat: ChatSession): () => void {
  const sessions = callSessionsOf(chat.sessions);
  let environment: CallEnvironment | null = null;
  let presence: RealtimeSnapshot['peerPresence'] | null = null;

  const follow = () => {
    const { session, apiBaseUrl } = auth.getSnapshot();
    // The session's end is the controller's detach, which the composition's stop runs.
    if (session === null) return;
    const { client, authenticated, peerPresence } = realtime.getSnapshot();
    const next: CallEnvironment = {
      userId: session.userId,
      apiBaseUrl,
      getAccessToken: auth.getAccessToken,
      client,
      authenticated,
      requestCatchUpSync: chat.requestCatchUpSync,
      sessions,
    };
    if (environment === null || !sameEnvironment(environment, next)) {
      environment = next;
      controller.setEnvironment(next);
    }
    if (peerPresence !== presence) {
      presence = peerPresence;
      controller.onPresence(peerPresence);
    }
  };

  follow();
  const stops = [
    auth.subscribe(follow),
    realtime.subscribe(follow),
    realtime.registerCallHandlers({ onCallInvite: controller.onCallInvite, onCallUpdate: controller.onCallUpdate }),
    realtime.registerMessageHandlers({ onMessageSent: controller.onMessageSent, onError: controller.onRealtimeError }),
    listen<NativeCallEvent>(CALL_EVENT, (event) => {
      void controller.onNativeCallEvent(event.payload);
    }),
  ];
  const onBeforeLogout = (event: Event) => {
    const detail = (event as CustomEvent<BeforeLogoutDetail | undefined>).detail;
    void controller.beforeLogout(() => detail?.done());
  };
  window.addEventListener(BEFORE_LOGOUT_EVENT, onBeforeLogout);
  return () => {
    for (const stop of stops) stop();
    window.removeEventListener(BEFORE_LOGOUT_EVENT, onBeforeLogout);
  };
}

// The media side of call control in one object: the backend choice, opening a session on the
// chosen backend, native participant refreshes, and the native key and session wrappers.
import * as native from '../native/calls';
import { chooseCallBackend, probePageE2ee } from './backendChoice';
import type { CallMediaApi } from './callController';
import type { PageMediaBackend } from './mediaBackend';
import { type NativeCallCommands, openNativeCallMedia, refreshNativeParticipants } from './nativeBackend';

export const PAGE_BACKEND_MISSING = 'in-page call media is not part of this build';

export interface CallMediaDeps {
  native?: NativeCallCommands & Pick<typeof native, 'callMediaCapability' | 'callKeyClear'>;
  /** The in-page backend, or null where the page carries no in-page media. */
  page: PageMediaBackend | null;
  scope?: typeof globalThis;
}

export function createCallMedia({ native: commands = native, page, scope = globalThis }: CallMediaDeps): CallMediaApi {
  return {
    chooseCallBackend: (required) =>
      chooseCallBackend(required, {
        callMediaCapability: commands.callMediaCapability,
        probePage: () => probePageE2ee(scope, page ? () => page.canStartE2eeWorker() : null),
        workerUrl: page?.e2eeWorkerUrl ?? 'the embedded e2ee worker asset',
      }),
    openCallMedia: (params) => {
      if (params.backend === 'native') return openNativeCallMedia(params, commands);
      if (!page) return Promise.reject(new Error(PAGE_BACKEND_MISSING));
      return page.connectLiveKitRoom(params);
    },
    refreshNativeParticipants: (session) => refreshNativeParticipants(session, commands),
    callKeyInstall: (callId, roomKeyB64) => commands.callKeyInstall(callId, roomKeyB64),
    callKeyClear: (callId) => commands.callKeyClear(callId),
    callSessionDisconnect: () => commands.callSessionDisconnect(),
  };
}

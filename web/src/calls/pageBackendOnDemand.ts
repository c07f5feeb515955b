// The in-page call backend, loaded on first use: the media-room client library is large, and
// most sessions never open a room in the page (this web view carries its calls natively). The
// worker probe and its address stay at hand, since choosing a backend asks them first.
import { canStartE2eeWorker, e2eeWorkerUrl } from './e2eeWorker';
import type { PageMediaBackend } from './mediaBackend';

export const pageBackendOnDemand: PageMediaBackend = {
  connectLiveKitRoom: async (params) => {
    const { pageMediaBackend } = await import('./livekitBackend');
    return pageMediaBackend.connectLiveKitRoom(params);
  },
  canStartE2eeWorker,
  e2eeWorkerUrl,
};

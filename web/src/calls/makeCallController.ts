// The call controller of one signed-in session with the page's own parts.
import * as callsApi from '../api/callsApi';
import { CallController } from './callController';
import type { CallKeyStore } from './callKeyStore';
import { createCallMedia } from './callMedia';
import { KeyDeliveries } from './keyDelivery';
import { pageBackendOnDemand } from './pageBackendOnDemand';
import { generateRoomKey } from './roomKey';

export function makeCallController(keyStore: CallKeyStore): CallController {
  return new CallController({
    api: callsApi,
    // The in-page backend is chosen only where the page has WebRTC and a frame-encryption worker;
    // this web view has neither, so the desktop program carries its calls natively.
    media: createCallMedia({ page: pageBackendOnDemand }),
    keyStore,
    deliveries: new KeyDeliveries(),
    generateRoomKey,
  });
}

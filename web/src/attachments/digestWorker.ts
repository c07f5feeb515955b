// The digest worker: a global of its own beside the page, so that the SHA-256 of a file runs
// while the page's WebCrypto queue encrypts it. Each request holds its own copy of the bytes.
import { answerDigest, type DigestReply, type DigestRequest } from './digestReply';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<DigestRequest>) => void) | null;
  postMessage(reply: DigestReply, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  void answerDigest(event.data).then((reply) => {
    scope.postMessage(reply, 'digest' in reply ? [reply.digest] : []);
  });
};

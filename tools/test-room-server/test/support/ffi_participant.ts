// A participant driven by the LiveKit client library itself (its C interface, loaded through
// the Node bindings package): the same client the native call session uses. It publishes a
// sine tone from a native audio source and measures the energy of every remote audio track.
import {
  AudioSourceType,
  AudioStreamType,
  CaptureAudioFrameRequest,
  ConnectRequest,
  CreateAudioTrackRequest,
  DisconnectRequest,
  E2eeOptions,
  FfiHandle,
  EncryptionType,
  FfiEvent,
  FfiRequest,
  FfiResponse,
  KeyDerivationFunction,
  KeyProviderOptions,
  LocalTrackMuteRequest,
  NewAudioSourceRequest,
  NewAudioStreamRequest,
  PublishTrackRequest,
  ReadyForRoomEventRequest,
  RoomOptions,
  TrackPublishOptions,
  TrackSource,
  livekitCopyBuffer,
  livekitDispose,
  livekitFfiRequest,
  livekitInitialize,
  livekitRetrievePtr,
  type RoomEvent,
} from "@livekit/rtc-ffi-bindings";

type RequestMessage = FfiRequest["message"];
type EventMessage = FfiEvent["message"];

const asyncWaiters = new Map<bigint, (event: EventMessage) => void>();
const roomListeners = new Map<bigint, (event: RoomEvent) => void>();
/** Events of a room that arrived before its connect callback was handled. */
const earlyRoomEvents = new Map<bigint, RoomEvent[]>();
const streamListeners = new Map<bigint, (pcm: Int16Array) => void>();
let initialized = false;

function dispose(handle: bigint | undefined): void {
  if (handle !== undefined && handle !== 0n) new FfiHandle(handle).dispose();
}

function onEvent(data: Uint8Array): void {
  const event = FfiEvent.fromBinary(data).message;
  switch (event.case) {
    case "roomEvent": {
      const handle = event.value.roomHandle ?? 0n;
      const listener = roomListeners.get(handle);
      if (listener) listener(event.value);
      else earlyRoomEvents.set(handle, [...(earlyRoomEvents.get(handle) ?? []), event.value]);
      return;
    }
    case "audioStreamEvent": {
      const frame = event.value.message.case === "frameReceived" ? event.value.message.value.frame : undefined;
      if (!frame?.info) return;
      const { dataPtr = 0n, samplesPerChannel = 0, numChannels = 1 } = frame.info;
      const bytes = livekitCopyBuffer(dataPtr, samplesPerChannel * numChannels * 2);
      dispose(frame.handle?.id);
      streamListeners.get(event.value.streamHandle ?? 0n)?.(new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2));
      return;
    }
    case "logs":
      if (process.env.ROOM_TEST_FFI_LOGS === "1") {
        for (const record of event.value.records) process.stderr.write(`[ffi] ${record.target ?? ""} ${record.message ?? ""}\n`);
      }
      return;
    default: {
      const asyncId = (event.value as { asyncId?: bigint } | undefined)?.asyncId;
      if (asyncId !== undefined) {
        asyncWaiters.get(asyncId)?.(event);
        asyncWaiters.delete(asyncId);
      }
    }
  }
}

/** Shuts the client library down; without it the process would not end. */
export async function disposeClientLibrary(): Promise<void> {
  await disconnectAll();
  if (!initialized) return;
  await Promise.race([livekitDispose(), new Promise((resolve) => setTimeout(resolve, 10000).unref())]);
}

function initialize(): void {
  if (initialized) return;
  initialized = true;
  livekitInitialize(onEvent, true, "test-room-server-tests");
}

function request(message: RequestMessage): FfiResponse["message"] {
  initialize();
  return FfiResponse.fromBinary(livekitFfiRequest(new FfiRequest({ message }).toBinary())).message;
}

/** Sends an asynchronous request and waits for its callback event, at most `timeoutMs`. */
function requestAsync(message: RequestMessage, timeoutMs = 20000): Promise<EventMessage> {
  const response = request(message);
  const asyncId = (response.value as { asyncId?: bigint } | undefined)?.asyncId;
  if (asyncId === undefined) return Promise.reject(new Error(`no async id in ${String(response.case)}`));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      asyncWaiters.delete(asyncId);
      reject(new Error(`timed out waiting for the ${String(message.case)} callback`));
    }, timeoutMs);
    asyncWaiters.set(asyncId, (event) => {
      clearTimeout(timer);
      resolve(event);
    });
  });
}

/** Every participant still connected, so a failed test can still end them all. */
const connected = new Set<FfiParticipant>();

/** Disconnects whatever a test left connected (bounded, so a stuck room cannot hold the run). */
export async function disconnectAll(): Promise<void> {
  await Promise.all([...connected].map((participant) => participant.disconnect().catch(() => undefined)));
}

/** An event's kind, with the participant, state or speakers it names where it has them. */
function describeEvent(event: RoomEvent): string {
  const value = event.message.value as { participantIdentity?: string; state?: number; participantIdentities?: string[] } | undefined;
  const details = [value?.participantIdentity, value?.state, value?.participantIdentities?.join("+")].filter((d) => d !== undefined && d !== "");
  return details.length > 0 ? `${String(event.message.case)}(${details.join(" ")})` : String(event.message.case);
}

export interface FfiJoinOptions {
  /** Enables frame encryption with this shared key (the client library derives the frame keys). */
  sharedKey?: string;
}

export interface RemoteAudio {
  identity: string;
  /** Mean square of the decoded samples (int16 scale) and the number of frames measured. */
  sumSquares: number;
  samples: number;
}

export class FfiParticipant {
  readonly events: RoomEvent[] = [];
  readonly remoteAudio = new Map<string, RemoteAudio>();
  private readonly waiters: { match: (event: RoomEvent) => boolean; resolve: (event: RoomEvent) => void }[] = [];
  private sourceHandle: bigint | undefined;
  private trackHandle: bigint | undefined;
  private toneTimer: NodeJS.Timeout | undefined;
  private readonly streams: bigint[] = [];

  private constructor(
    readonly roomHandle: bigint,
    readonly localParticipantHandle: bigint,
    readonly identity: string,
  ) {}

  static async connect(url: string, token: string, options: FfiJoinOptions = {}): Promise<FfiParticipant> {
    const roomOptions = new RoomOptions({ autoSubscribe: true, adaptiveStream: false, dynacast: false });
    if (options.sharedKey !== undefined) {
      roomOptions.encryption = new E2eeOptions({
        encryptionType: EncryptionType.GCM,
        keyProviderOptions: new KeyProviderOptions({
          sharedKey: new TextEncoder().encode(options.sharedKey),
          ratchetSalt: new TextEncoder().encode("LKFrameEncryptionKey"),
          ratchetWindowSize: 16,
          failureTolerance: -1,
          keyRingSize: 16,
          keyDerivationFunction: KeyDerivationFunction.PBKDF2,
        }),
      });
    }
    const callback = await requestAsync({ case: "connect", value: new ConnectRequest({ url, token, options: roomOptions }) });
    if (callback.case !== "connect") throw new Error(`unexpected callback ${String(callback.case)}`);
    if (callback.value.message.case !== "result") throw new Error(`connect failed: ${callback.value.message.value ?? "?"}`);
    const result = callback.value.message.value;
    const roomHandle = result.room?.handle?.id ?? 0n;
    const participant = new FfiParticipant(roomHandle, result.localParticipant?.handle?.id ?? 0n, result.localParticipant?.info?.identity ?? "");
    connected.add(participant);
    roomListeners.set(roomHandle, (event) => {
      participant.onRoomEvent(event);
    });
    for (const event of earlyRoomEvents.get(roomHandle) ?? []) participant.onRoomEvent(event);
    earlyRoomEvents.delete(roomHandle);
    request({ case: "readyForRoomEvent", value: new ReadyForRoomEventRequest({ roomHandle }) });
    return participant;
  }

  /** Publishes a microphone track carrying a sine tone (48 kHz mono, 10 ms frames). */
  async publishTone(frequencyHz: number): Promise<void> {
    const sampleRate = 48000;
    const source = request({
      case: "newAudioSource",
      value: new NewAudioSourceRequest({ type: AudioSourceType.AUDIO_SOURCE_NATIVE, sampleRate, numChannels: 1, queueSizeMs: 200 }),
    });
    if (source.case !== "newAudioSource") throw new Error("no audio source");
    this.sourceHandle = source.value.source?.handle?.id;
    const track = request({ case: "createAudioTrack", value: new CreateAudioTrackRequest({ name: "mic", sourceHandle: this.sourceHandle }) });
    if (track.case !== "createAudioTrack") throw new Error("no audio track");
    this.trackHandle = track.value.track?.handle?.id;
    let phase = 0;
    const frame = new Int16Array(sampleRate / 100);
    const bytes = new Uint8Array(frame.buffer);
    this.toneTimer = setInterval(() => {
      for (let i = 0; i < frame.length; i++) {
        frame[i] = Math.round(8000 * Math.sin(phase));
        phase += (2 * Math.PI * frequencyHz) / sampleRate;
      }
      void requestAsync({
        case: "captureAudioFrame",
        value: new CaptureAudioFrameRequest({
          sourceHandle: this.sourceHandle,
          buffer: { dataPtr: livekitRetrievePtr(bytes), numChannels: 1, sampleRate, samplesPerChannel: frame.length },
        }),
      });
    }, 10);
    this.toneTimer.unref();
    const published = await requestAsync({
      case: "publishTrack",
      value: new PublishTrackRequest({
        localParticipantHandle: this.localParticipantHandle,
        trackHandle: this.trackHandle,
        options: new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE, dtx: true, red: true, simulcast: true }),
      }),
    });
    if (published.case !== "publishTrack" || published.value.message.case !== "publication") {
      const error = published.case === "publishTrack" && published.value.message.case === "error" ? published.value.message.value : "?";
      throw new Error(`publish failed: ${error}`);
    }
  }

  setMuted(muted: boolean): void {
    request({ case: "localTrackMute", value: new LocalTrackMuteRequest({ trackHandle: this.trackHandle, mute: muted }) });
  }

  /** The next room event (already seen ones included) that `match` accepts. */
  waitFor(match: (event: RoomEvent) => boolean, timeoutMs = 15000, what = "room event"): Promise<RoomEvent> {
    const seen = this.events.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`${this.identity}: timed out waiting for ${what}; saw ${this.events.map(describeEvent).join(",")}`));
      }, timeoutMs);
      this.waiters.push({
        match,
        resolve: (event) => {
          clearTimeout(timer);
          resolve(event);
        },
      });
    });
  }

  /** Root mean square of the remote audio of `identity` received so far (0 when none). */
  remoteRms(identity: string): number {
    const audio = this.remoteAudio.get(identity);
    return audio && audio.samples > 0 ? Math.sqrt(audio.sumSquares / audio.samples) : 0;
  }

  resetAudio(): void {
    this.remoteAudio.clear();
  }

  async disconnect(): Promise<void> {
    clearInterval(this.toneTimer);
    if (!connected.delete(this)) return;
    await requestAsync({ case: "disconnect", value: new DisconnectRequest({ roomHandle: this.roomHandle }) }, 10000);
    roomListeners.delete(this.roomHandle);
    for (const stream of this.streams) {
      streamListeners.delete(stream);
      dispose(stream);
    }
    dispose(this.trackHandle);
    dispose(this.sourceHandle);
    dispose(this.roomHandle);
  }

  private onRoomEvent(event: RoomEvent): void {
    this.events.push(event);
    if (event.message.case === "trackSubscribed") this.listenTo(event.message.value.participantIdentity ?? "", event.message.value.track?.handle?.id);
    for (let i = this.waiters.length - 1; i >= 0; i--) {
      const waiter = this.waiters[i];
      if (waiter?.match(event)) {
        this.waiters.splice(i, 1);
        waiter.resolve(event);
      }
    }
  }

  private listenTo(identity: string, trackHandle: bigint | undefined): void {
    if (trackHandle === undefined) return;
    const stream = request({
      case: "newAudioStream",
      value: new NewAudioStreamRequest({ trackHandle, type: AudioStreamType.AUDIO_STREAM_NATIVE, sampleRate: 48000, numChannels: 1 }),
    });
    if (stream.case !== "newAudioStream") return;
    const streamHandle = stream.value.stream?.handle?.id;
    if (streamHandle === undefined) return;
    this.streams.push(streamHandle);
    streamListeners.set(streamHandle, (pcm) => {
      const audio = this.remoteAudio.get(identity) ?? { identity, sumSquares: 0, samples: 0 };
      for (const sample of pcm) audio.sumSquares += sample * sample;
      audio.samples += pcm.length;
      this.remoteAudio.set(identity, audio);
    });
  }
}

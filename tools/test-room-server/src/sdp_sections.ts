// Reads what the room server needs from a session description: per media section its mid,
// kind, direction and the msid's track id.

export interface MediaSection {
  kind: string;
  mid: string;
  direction: "sendrecv" | "sendonly" | "recvonly" | "inactive";
  /** The track id of the section's a=msid line, when there is one. */
  trackId: string;
  /** The stream id of the section's a=msid line, when there is one. */
  streamId: string;
  /** Port 0 marks a rejected or removed section. */
  rejected: boolean;
}

const directions = new Set(["sendrecv", "sendonly", "recvonly", "inactive"]);

export function mediaSections(sdp: string): MediaSection[] {
  const sections: MediaSection[] = [];
  let current: MediaSection | undefined;
  for (const raw of sdp.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith("m=")) {
      const [kind = "", port = ""] = line.slice(2).split(" ");
      current = { kind, mid: "", direction: "sendrecv", trackId: "", streamId: "", rejected: port === "0" };
      sections.push(current);
    } else if (current && line.startsWith("a=mid:")) {
      current.mid = line.slice("a=mid:".length);
    } else if (current && line.startsWith("a=msid:")) {
      const [streamId = "", trackId = ""] = line.slice("a=msid:".length).split(" ");
      current.streamId = streamId;
      current.trackId = trackId;
    } else if (current && line.startsWith("a=") && directions.has(line.slice(2))) {
      current.direction = line.slice(2) as MediaSection["direction"];
    }
  }
  return sections;
}

/** True when the section carries media from the offerer towards us. */
export function sendsMedia(section: MediaSection): boolean {
  return !section.rejected && (section.direction === "sendrecv" || section.direction === "sendonly");
}

/**
 * Our WebRTC stack writes port 0 (rejected) for sections it merely marks inactive. A client
 * reads port 0 as a rejected section, stops its transceiver, and cannot use that section as
 * the BUNDLE tag. Inactive sections are given the discard port 9 instead, so they stay
 * negotiated and reusable.
 */
export function keepInactiveSections(sdp: string): string {
  const lines = sdp.split("\r\n");
  let sectionStart = -1;
  const fix = (end: number) => {
    if (sectionStart < 0) return;
    const section = lines.slice(sectionStart, end);
    const mline = lines[sectionStart] ?? "";
    if (/^m=\S+ 0 /.test(mline) && section.includes("a=inactive")) {
      lines[sectionStart] = mline.replace(/^(m=\S+) 0 /, "$1 9 ");
    }
  };
  for (let i = 0; i < lines.length; i++) {
    if (lines[i]?.startsWith("m=")) {
      fix(i);
      sectionStart = i;
    }
  }
  fix(lines.length);
  return lines.join("\r\n");
}

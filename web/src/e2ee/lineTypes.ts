// What a sealed message may carry besides its text: an attachment reference and a link.
export interface MediaDescriptor {
  blobId: string;
  mime: string;
  size: number;
  sha256: string;
  fileKey: string;
  fileNonce: string;
}

export interface LinkInfo {
  url: string;
  title?: string;
  thumbnailBlobId?: string;
}

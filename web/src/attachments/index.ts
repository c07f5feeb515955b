// Attachments and links: file encryption, URL detection and classification, video embeds,
// remote bytes, the preview cache and link opening.
export * from './fileCrypto';
export * from './imageTypes';
export * from './linkClassification';
export * from './previewCache';
export * from './previewThumbnail';
export * from './remoteFiles';
export * from './urlDetection';
export * from './videoEmbed';

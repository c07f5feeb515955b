// Attachments and links: file encryption, URL detection and classification, video embeds,
// remote bytes, the preview cache, link opening and the link cards.
export * from './fileCrypto';
export * from './fileDigester';
export * from './imageTypes';
export * from './linkClassification';
export * from './LinkCard';
export * from './objectUrls';
export * from './openLink';
export * from './previewCache';
export * from './previewThumbnail';
export * from './remoteFiles';
export * from './SitePreviewCard';
export * from './urlDetection';
export * from './useLoadWhenSeen';
export * from './useOnceVisible';
export * from './VideoEmbedCard';
export * from './videoEmbed';

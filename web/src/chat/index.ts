// Conversations: `ChatProvider`, `useChat` and the chat line.
export { INERT_CHAT, useChat, useChatField, useChatOperations } from './chatContext';
export { ChatProvider, type ChatProviderProps } from './ChatProvider';
export type * from './chatTypes';

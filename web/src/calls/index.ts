// Calls: `CallProvider`, `useCall`, the call overlay and the header's call button.
export { CallButton, type CallButtonTarget, useCallBookkeeping } from './CallButton';
export { type CallContextValue, INERT_CALL, useCall } from './callContext';
export { CallOverlay } from './CallOverlay';
export { CallProvider, type CallProviderProps } from './CallProvider';
export type { CallUiState } from './callState';

export * from './arrivingMessage';
export * from './closeToTraySync';
export * from './desktopActions';
export * from './localSettings';
export * from './notificationText';
export * from './updateCheck';
export * from './updateState';

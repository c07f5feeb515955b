export * from './presence';
export * from './themes';
export * from './ModalFrame';
export * from './ConfirmButtons';

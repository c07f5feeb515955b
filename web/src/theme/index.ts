export * from './presence';
export * from './themes';

// The people of the end-to-end cases: the same accounts in every file that has them.
import type { Account } from './flows';

export const alice: Account = { username: 'alice', displayName: 'Alice Liddell', password: 'alice-password-1' };
export const bob: Account = { username: 'bob', displayName: 'Bob Builder', password: 'bob-password-12' };
export const carol: Account = { username: 'carol', displayName: 'Carol Danvers', password: 'carol-password-1' };
export const dave: Account = { username: 'dave', displayName: 'Dave Lister', password: 'dave-password-12' };

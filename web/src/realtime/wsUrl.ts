// The socket's address: the base URL without one trailing "/", https → wss and http → ws
// (case-sensitive tests; any other base is used as it is), followed by "/v1/ws".
export function wsUrlFor(apiBaseUrl: string): string {
  let base = apiBaseUrl.endsWith('/') ? apiBaseUrl.slice(0, -1) : apiBaseUrl;
  if (base.startsWith('https://')) base = `wss://${base.slice('https://'.length)}`;
  else if (base.startsWith('http://')) base = `ws://${base.slice('http://'.length)}`;
  return `${base}/v1/ws`;
}

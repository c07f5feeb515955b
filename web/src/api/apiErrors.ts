// The three error classes of the REST client, each carrying the server's code, a message and
// the HTTP status (0 when the server could not be reached).

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;

  constructor(name: string, code: string, message: string, status: number) {
    super(message);
    this.name = name;
    this.code = code;
    this.status = status;
  }
}

/** Sign-in, registration, token refresh and sign-out. */
export class AuthApiError extends ApiError {
  constructor(code: string, message: string, status: number) {
    super('AuthApiError', code, message, status);
  }
}

/** Key bundle upload, peer bundle fetch and active device. */
export class KeysApiError extends ApiError {
  constructor(code: string, message: string, status: number) {
    super('KeysApiError', code, message, status);
  }
}

/** Server configuration, call creation, acceptance and ending. */
export class CallsApiError extends ApiError {
  constructor(code: string, message: string, status: number) {
    super('CallsApiError', code, message, status);
  }
}

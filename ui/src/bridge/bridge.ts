// The one module through which the interface reaches the core: one wrapper per command, event
// listening and the controls of the current window. A call is exactly one command invocation: no
// time-outs, retries, queues or caches here.
import type { CommandName } from '../generated/commands';
import { channel } from './channel';
import { UNSUPPORTED_ERROR } from './commandError';
import type {
  AppInfo, ChatRegion, ChatUploadArgs, ClipUpdate, FeedKind, FileArg, HttpMethod, Json, MediaKind, Prefs,
  PresenceScreen, PrivacyPage, QueryMap, Region, UcpPage, UploadOptions, UploadTarget, WikiQuery,
} from './types';

export type Args = Record<string, unknown>;

/**
 * Calls a core command with named (camelCase) arguments and answers its JSON result. Rejects with
 * whatever the core or the shell rejects with; outside the shell with the "unsupported" error.
 */
export function invoke_command<T = unknown>(cmd: CommandName, args: Args = {}): Promise<T> {
  if (!channel) return Promise.reject({ ...UNSUPPORTED_ERROR });
  return channel.invoke(cmd, args) as Promise<T>;
}

/** An absent optional argument is sent as null, never left out. */
const opt = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

function apiRequest(region: Region, method: HttpMethod, path: string, query: QueryMap | null, body: unknown) {
  return invoke_command('api_request', { region, method, path, query, body });
}

export type EventHandler = (payload: unknown) => void;
export type StopListening = () => void;

/**
 * Listens to an event from the core; the handler gets the payload alone. Answers the function that
 * stops listening; outside the shell that function does nothing.
 */
export function on(event: string, handler: EventHandler): Promise<StopListening> {
  if (!channel) return Promise.resolve(() => {});
  try {
    return Promise.resolve(channel.listen(event, handler));
  } catch (e) {
    return Promise.reject(e);
  }
}

function windowCommand(cmd: string): Promise<void> {
  if (!channel) return Promise.resolve();
  return channel.invoke(cmd, {}).then(() => undefined);
}

/** The controls of the current window; outside the shell they do nothing. */
export const windowControls = {
  minimise: () => windowCommand('plugin:window|minimize'),
  toggleMaximise: () => windowCommand('plugin:window|toggle_maximize'),
  close: () => windowCommand('plugin:window|close'),
  /** Starts moving the window with the pointer (the title bar's drag region). */
  startDragging: () => windowCommand('plugin:window|start_dragging'),
};

export const bridge = {
  // Backend
  api: {
    get: (region: Region, path: string, query?: QueryMap | null) => apiRequest(region, 'GET', path, opt(query), null),
    post: (region: Region, path: string, body?: unknown) => apiRequest(region, 'POST', path, null, opt(body)),
    put: (region: Region, path: string, body?: unknown) => apiRequest(region, 'PUT', path, null, opt(body)),
    patch: (region: Region, path: string, body?: unknown) => apiRequest(region, 'PATCH', path, null, opt(body)),
    del: (region: Region, path: string) => apiRequest(region, 'DELETE', path, null, null),
    upload: (region: Region, target: UploadTarget, files: FileArg[], options: UploadOptions = {}) =>
      invoke_command('api_upload', {
        region,
        target,
        files,
        id: opt(options.id),
        message: opt(options.message),
        kind: opt(options.kind),
        channel: opt(options.channel),
        replyTo: opt(options.replyTo),
      }),
  },
  bugImage: (path: string) => invoke_command<string>('api_image', { path }),
  login: (region: Region, identifier: string, password: string, twofa?: string | null) =>
    invoke_command('api_login', { region, identifier, password, twofa: twofa ? twofa : null }),
  logout: (region: Region) => invoke_command('api_logout', { region }),
  sessionInfo: () => invoke_command('session_info'),
  sessionTouch: (region: Region, username: string, playerId: number) =>
    invoke_command('session_touch', { region, username, playerId }),
  openUcp: (region: Region, page: UcpPage) => invoke_command('open_ucp', { region, page }),

  // Approvals
  approvalList: () => invoke_command('approval_list'),
  approvalDecide: (region: Region, id: string, decision: string, number?: number | null, notMe?: boolean | null) =>
    invoke_command('approval_decide', { region, id, decision, number: opt(number), notMe: opt(notMe) }),
  approvalHelloStatus: () => invoke_command('approval_hello_status'),
  approvalHelloSet: (enabled: boolean) => invoke_command('approval_hello_set', { enabled }),

  // Notifications
  notifyStatus: () => invoke_command('notify_status'),
  notifyTest: () => invoke_command('notify_test'),
  notifyLocal: (region: Region, kind: string, count: number) => invoke_command('notify_local', { region, kind, count }),
  focusGame: () => invoke_command('focus_game'),

  // Chat
  korvichat: {
    request: (routeId: string, params: string[], query?: QueryMap | null, body?: unknown) =>
      invoke_command('korvichat_request', { routeId, params, query: opt(query), body: opt(body) }),
    send: (op: number, d: Json) => invoke_command('korvichat_send', { op, d }),
    status: () => invoke_command('korvichat_status'),
    reconnect: () => invoke_command('korvichat_reconnect'),
    focus: (channelId?: string | null) => invoke_command('korvichat_focus', { channelId: opt(channelId) }),
    upload: (args: ChatUploadArgs) =>
      invoke_command('korvichat_upload', {
        purpose: args.purpose,
        channelId: opt(args.channelId),
        name: args.name,
        data: args.data,
      }),
    linkStart: (region: ChatRegion) =>
      invoke_command('korvichat_link_start', { region: region === 'vo' ? 'vc' : region }),
    linkConfirm: (challengeId: string) => invoke_command('korvichat_link_confirm', { challengeId }),
    desktop: (state: unknown) => invoke_command('korvichat_desktop', { state }),
  },
  chatOpenLink: (url: string) => invoke_command('chat_open_link', { url }),
  media: {
    window: (kinds: MediaKind[]) => invoke_command('media_window', { kinds }),
    share: (on: boolean) => invoke_command('media_share', { on }),
    privacySettings: (page: PrivacyPage) => invoke_command('media_privacy_settings', { page }),
  },

  // Status and diagnostics
  wiki: (kind: WikiQuery, arg?: string | null, lang?: string | null) =>
    invoke_command('wiki_get', { kind, arg: opt(arg), lang: opt(lang) }),
  connectionCheck: () => invoke_command('connection_check'),
  feed: (feed: FeedKind, region: Region = 'en') => invoke_command('public_feed', { feed, region }),
  serverStatusAll: () => invoke_command('server_status_all'),
  logsList: () => invoke_command('logs_list'),
  logsPreview: (names: string[]) => invoke_command('logs_preview', { names }),
  logsAttach: (region: Region, ticketId: number, names: string[], message?: string | null) =>
    invoke_command('logs_attach', { region, ticketId, names, message: opt(message) }),
  acStatus: () => invoke_command('ac_status'),
  crashes: {
    recent: () => invoke_command('crashes_recent'),
    send: (guid: string) => invoke_command('crashes_send', { guid }),
    openFolder: () => invoke_command('crashes_open_folder'),
  },

  // Launcher
  appInfo: () => invoke_command<AppInfo>('app_info'),
  openExternal: (url: string) => invoke_command('open_external', { url }),
  openMta: () => invoke_command('open_mta'),
  openLogsFolder: () => invoke_command('open_logs_folder'),
  getPrefs: () => invoke_command<Prefs>('get_prefs'),
  setPrefs: (prefs: Prefs) => invoke_command<Prefs>('set_prefs', { prefs }),
  fivemInfo: () => invoke_command('fivem_info'),
  launchGame: (region: Region) => invoke_command('launch_game', { region }),
  updateState: () => invoke_command('update_state'),
  checkForUpdate: () => invoke_command('check_for_update'),
  applyUpdate: () => invoke_command('apply_update'),
  presenceScreen: (screen: PresenceScreen) => invoke_command('presence_screen', { screen }),
  quit: () => invoke_command('quit_app'),
  legalAccept: (region: Region, tos: number, privacy: number, software: number) =>
    invoke_command('legal_accept', { region, tos, privacy, software }),

  // Mods
  mods: {
    list: () => invoke_command('mods_list'),
    set: (id: string, enabled: boolean) => invoke_command('mods_set', { id, enabled }),
    update: () => invoke_command('mods_update'),
    ensure: (region: Region) => invoke_command('mods_ensure', { region }),
    repair: () => invoke_command('mods_repair'),
    removeAll: () => invoke_command('mods_remove_all'),
  },

  // Clips
  clips: {
    status: () => invoke_command('clips_status'),
    list: () => invoke_command('clips_list'),
    save: () => invoke_command('clips_save'),
    update: (id: string, update: ClipUpdate) => invoke_command('clips_update', { id, update }),
    trim: (id: string, start: number, end: number, replace: boolean) =>
      invoke_command('clips_trim', { id, start, end, replace }),
    remove: (id: string) => invoke_command('clips_delete', { id }),
    thumb: (id: string, jpeg: string) => invoke_command('clips_thumb', { id, jpeg }),
    openFolder: () => invoke_command('clips_open_folder'),
    shareUpload: (id: string) => invoke_command('clips_share_upload', { id }),
  },

  // Arcade
  gravlox: {
    window: (mode?: string | null) => invoke_command('gravlox_window', { mode: opt(mode) }),
    netOpen: (setup: unknown) => invoke_command('gravlox_net_open', { setup }),
    netSend: (text: string) => invoke_command('gravlox_net_send', { text }),
    netClose: () => invoke_command('gravlox_net_close'),
    onNet: (handler: EventHandler) => on('gravlox:net', handler),
    onNetClosed: (handler: EventHandler) => on('gravlox:net-closed', handler),
  },

  on,
};

export type Bridge = typeof bridge;

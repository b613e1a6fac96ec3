// Argument and answer shapes of the core's commands, as far as the interface relies on them.

export type Region = 'en' | 'bs' | 'vc';
/** The chat service and the mods catalogue call the third region "vo". */
export type ChatRegion = Region | 'vo';

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
export type QueryMap = Record<string, string>;
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface AppInfo {
  version: string;
  os: string;
  arch: string;
  debug: boolean;
}

/** The preferences record; the interface's pages read the members they need. */
export interface Prefs {
  language?: string;
  region?: Region;
  [key: string]: unknown;
}

/** A file as a command takes it: its name and the standard base64 of its bytes. */
export interface FileArg {
  name: string;
  data: string;
}

export type UploadTarget = 'support_attach' | 'appeal_attach' | 'bug_screenshot' | 'bug_chat_picture' | 'profile_image';

export interface UploadOptions {
  id?: number | null;
  message?: string | null;
  kind?: string | null;
  channel?: string | null;
  replyTo?: string | null;
}

export type UcpPage =
  | 'home' | 'settings' | 'profile' | 'subscription' | 'support_new' | 'appeals' | 'developer' | 'verify_age'
  | 'invite' | 'faction' | 'banking' | 'credit' | 'medical' | 'dmv' | 'insurance' | 'dealership' | 'stocks'
  | 'chat_logs' | 'admin' | 'discord_link';

export type ChatUploadPurpose = 'attachment' | 'avatar' | 'space_icon' | 'group_icon';

export interface ChatUploadArgs {
  purpose: ChatUploadPurpose;
  channelId?: string | null;
  name: string;
  data: string;
}

export type MediaKind = 'mic' | 'camera';
/** The privacy settings page to open: the kind of device it is about. */
export type PrivacyPage = 'mic' | 'camera';

export type FeedKind =
  | 'server_status' | 'network_status' | 'events' | 'blog' | 'news' | 'patch_notes' | 'legal_versions' | 'rules'
  | 'vehicle_media' | 'minecraft_online' | 'minecraft_events';

export type WikiQuery = 'tree' | 'search' | 'page';

export type PresenceScreen =
  | 'home' | 'patch_notes' | 'events' | 'wiki' | 'market' | 'leaderboards' | 'characters' | 'account' | 'support'
  | 'community' | 'settings' | 'other' | { gravlox: { round: number } };

export interface ClipUpdate {
  title?: string | null;
  favourite?: boolean | null;
}

/** The public status of one game server. */
export interface ServerStatus {
  online: boolean;
  players: number;
  maxPlayers: number;
  queue: number;
}

/** "server_status_all": one status per region. */
export type ServerStatusAll = Partial<Record<Region, ServerStatus>>;

export type UpdatePhase = 'idle' | 'checking' | 'up_to_date' | 'downloading' | 'ready' | 'installing' | 'error';

/** Where the launcher's own update stands ("update_state", "update:state"). */
export interface UpdateState {
  current: string;
  phase: UpdatePhase;
  latest?: string | null;
  notes?: string | null;
  pubDate?: string | null;
  mandatory: boolean;
  progress?: number | null;
  error?: string | null;
  lastCheckMs: number;
  nextCheckMs: number;
  waitingForGame: boolean;
}

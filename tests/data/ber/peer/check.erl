-module(check).
-export([run/0]).
unhex(S) -> << <<(list_to_integer([A,B], 16))>> || <<A,B>> <= list_to_binary(S) >>.
run() ->
  {ok, Data} = file:read_file("ours.txt"),
  Lines = [string:split(L, " ", all) || L <- string:split(binary_to_list(Data), "\n", all), L =/= ""],
  Vs = maps:from_list([{{atom_to_list(T), N}, V} || {T, N, V} <- peergen:values()]),
  {module, _} = code:load_abs("ber/Peer"),
  BerDec = [ {T, N, R, 'Peer':decode(list_to_atom(T), unhex(H))} || [T, N, R, H] <- Lines, T =/= "X690.PersonnelRecord" ],
  code:purge('Peer'), code:delete('Peer'),
  {module, _} = code:load_abs("der/Peer"),
  Res = [ begin
      {ok, V} = maps:find({T, N}, Vs),
      {ok, D1} = 'Peer':encode(list_to_atom(T), V),
      case Dec of
        {ok, V2} -> {ok, D2} = 'Peer':encode(list_to_atom(T), V2),
                    case D1 =:= D2 of true -> ok; false -> {mismatch, T, N, R} end;
        Err -> {decode_error, T, N, R, Err}
      end end || {T, N, R, Dec} <- BerDec ],
  Bad = [X || X <- Res, X =/= ok],
  io:format("checked ~p, bad ~p~n", [length(Res), Bad]).

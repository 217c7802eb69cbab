# Sourced by the screenshot scripts. shoot_settled WINDOW PICTURE saves the X window WINDOW with
# its frame into PICTURE once it has stopped changing: a window that has finished its work may
# still be painting (Wine on a busy machine draws the list a second after the status line), and
# a fixed pause can catch it half drawn. Two pictures 0.5 s apart that are the same count as
# settled; after 20 s the last one is kept and a warning says so.
shoot_settled() {
  local window=$1 picture=$2 previous next
  previous=$(mktemp --suffix=.png)
  next=$(mktemp --suffix=.png)
  import -window "$window" -frame "$previous"
  local tries=0
  while :; do
    sleep 0.5
    import -window "$window" -frame "$next"
    # compare prints how many pixels differ; 0 means the same picture.
    if [ "$(compare -metric AE "$previous" "$next" null: 2>&1 || true)" = 0 ]; then break; fi
    tries=$((tries + 1))
    if [ "$tries" -ge 40 ]; then
      echo "shoot_settled: the window kept changing for 20 s; the last picture is kept" >&2
      break
    fi
    mv "$next" "$previous"
  done
  mv "$next" "$picture"
  rm -f "$previous"
}
